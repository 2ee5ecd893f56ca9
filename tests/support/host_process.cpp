// Spawning veldaquist-host with pipes on its standard input and output.
#include "support/host_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// Spawns the host with a pipe on each side, writes requests to it as JSON lines and sorts what it
// prints. All reading goes through read_line, which files a line under events_ or replies_; the
// waiting methods look there first and then read on until their line turns up. So a line read
// during one wait stays available to a later one. finish ends the child and leaves both streams
// null, after which the calls give null or -1 instead of blocking.
extern char** environ;

namespace tovik {

std::unique_ptr<HostProcess> HostProcess::start(const std::string& program,
                                                const std::vector<std::string>& env) {
  return start(program, {}, env, "/dev/null");
}

std::unique_ptr<HostProcess> HostProcess::start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& env,
                                                const std::string& stderr_path) {
  // The caller's entries go in first, and an inherited one is added only if no caller entry has
  // the same name. Whole names are compared, so "PATH=/x" replaces PATH but leaves PATH_EXTRA
  // alone.
  std::vector<std::string> entries(env.begin(), env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : env) replaced = replaced || o.substr(0, o.find('=')) == name;
    if (!replaced) entries.push_back(entry);
  }
  // envp points into the strings of entries, so entries must not change or go away before the
  // spawn; argv depends on words in the same way.
  std::vector<char*> envp;
  for (std::string& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Close-on-exec keeps these four descriptors out of the host, while the copies made by dup2 stay
  // open there. If the host inherited the write end of its own input, closing in_ would never give
  // it an end of file.
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent gives up the child's two ends whether or not the spawn worked. While it held
  // from_child[1], reading the host's output could never reach its end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return nullptr;
  }
  return std::unique_ptr<HostProcess>(
      new HostProcess(pid, ::fdopen(to_child[1], "w"), ::fdopen(from_child[0], "r")));
}

HostProcess::~HostProcess() {
  (void)finish();
}

// The id is used up and returned even when the input is already closed; waiting for it then gives
// null once the output ends.
long HostProcess::send(std::string_view cmd, const Json& payload) {
  const long id = next_id_++;
  if (in_ == nullptr) return id;
  Json request = Json::object();
  request["id"] = id;
  request["cmd"] = std::string(cmd);
  request["payload"] = payload;
  const std::string line = to_json_text(request) + "\n";
  std::fwrite(line.data(), 1, line.size(), in_);
  std::fflush(in_);
  return id;
}

bool HostProcess::read_line() {
  if (out_ == nullptr) return false;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  // getline returns -1 at the end of the output. A line that is not a JSON object, or has neither
  // an event nor an integer id, is dropped but still counts as read, so callers keep going.
  const bool got = ::getline(&buffer, &capacity, out_) > 0;
  if (got) {
    auto parsed = parse_json_strict(buffer);
    if (parsed && parsed->is_object()) {
      if (parsed->contains("event")) {
        events_.push_back(std::move(*parsed));
      } else if (const Json id = parsed->value("id", Json()); id.is_number_integer()) {
        replies_.emplace(id.get<long>(), std::move(*parsed));
      }
    }
  }
  std::free(buffer);
  return got;
}

Json HostProcess::wait_reply(long id) {
  while (!replies_.contains(id)) {
    if (!read_line()) return nullptr;
  }
  Json reply = std::move(replies_.at(id));
  replies_.erase(id);
  return reply;
}

Json HostProcess::call(std::string_view cmd, const Json& payload) {
  if (in_ == nullptr) return nullptr;
  return wait_reply(send(cmd, payload));
}

std::vector<Json> HostProcess::call_all(const std::vector<std::pair<std::string, Json>>& calls) {
  std::vector<Json> replies(calls.size(), nullptr);
  if (in_ == nullptr) return replies;
  std::vector<long> ids;
  for (const auto& [cmd, payload] : calls) ids.push_back(send(cmd, payload));
  for (std::size_t i = 0; i < ids.size(); ++i) replies[i] = wait_reply(ids[i]);
  return replies;
}

Json HostProcess::wait_for_event(std::string_view name, std::size_t from, std::chrono::milliseconds timeout) {
  auto seen = [&]() -> Json {
    for (std::size_t i = from; i < events_.size(); ++i)
      if (events_[i].value("event", std::string()) == name) return events_[i];
    return nullptr;
  };
  // An event that has already arrived is returned without starting the watchdog thread.
  if (Json found = seen(); !found.is_null() || out_ == nullptr) return found;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  const pid_t pid = pid_;
  // getline has no timeout of its own. Killing the host closes its end of the pipe, so the blocked
  // read ends and the loop below leaves with null.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, timeout, [&] { return done; }) && pid > 0) ::kill(pid, SIGKILL);
  });
  Json found = nullptr;
  while (found.is_null()) {
    const std::size_t before = events_.size();
    if (!read_line()) break;
    // The line may have been a reply, which leaves an older event at the back, hence the check for
    // growth. With from = 3, the first event that can match is the one that brings the size to 4.
    if (events_.size() > before && events_.size() > from &&
        events_.back().value("event", std::string()) == name)
      found = events_.back();
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_one();
  watchdog.join();
  return found;
}

// Closing the input comes first, as it tells the host to end; waiting before that could block
// forever. A host ended by a signal gives -1, and so does a second call, because pid_ is reset.
int HostProcess::finish() {
  if (in_ != nullptr) {
    std::fclose(in_);
    in_ = nullptr;
  }
  if (out_ != nullptr) {
    // Read to the end so the host never writes into a closed pipe while it finishes.
    while (read_line()) {
    }
    std::fclose(out_);
    out_ = nullptr;
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  const pid_t waited = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (waited <= 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tovik
