// The headless host as a black box: request lines in, reply lines out, compared as JSON. Runs the built
// veldaquist-host with a throw-away configuration folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "settings/file.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

// What one run of the host left behind. The status is the raw value from waitpid, to be read
// through exit_code; it stays -1 if the run never got as far as starting the host.
struct HostRun {
  int status = -1;
  std::vector<Json> lines;  // every stdout line, parsed (with --serve: every line after the first)
  std::string serve_url;    // with --serve: the first stdout line
  std::string raw_out;
  std::string err;
};

// The host is built at the top of the build tree; this test lives in <build>/tests/host.
std::string host_path() {
  // Three parent_path calls strip the file name, then "host", then "tests": /b/tests/host/x gives
  // /b/veldaquist-host. The environment variable counts only when the link cannot be read, and the
  // current folder is the last resort.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return (self.parent_path().parent_path().parent_path() / "veldaquist-host").string();
  const char* dir = std::getenv("TOVIK_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/veldaquist-host";
}

// Runs the host once from start to end: the whole input is written, standard input is closed,
// standard output is read to its end, and only then is the process waited for. Tests therefore see
// the finished result and cannot react to a reply in the middle of a run.
HostRun run_host(const std::filesystem::path& xdg, const std::string& input,
                 std::vector<std::string> args = {}, bool no_color = true) {
  HostRun run;
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  // Standard error goes to a file, so only one pipe has to be drained. The file lies beside the
  // configuration folder, not in it, which also works when xdg is a plain file, as in the setup
  // failure test. It is outside the test's own folder in most runs, hence the explicit removal
  // below.
  const std::filesystem::path err_path = xdg.parent_path() / ("host-stderr-" + std::to_string(getpid()));
  const std::string binary = host_path();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, STDERR_FILENO);
    // The child must drop its copy of the input's write end, or the host would hold its own
    // standard input open and never see it end.
    close(in_pipe[1]);
    close(out_pipe[0]);
    // The environment is changed after the fork, so the test process and later runs keep theirs.
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (no_color) {
      setenv("NO_COLOR", "1", 1);
    } else {
      // Removed, not just left alone, because the test process may itself have inherited NO_COLOR.
      unsetenv("NO_COLOR");
    }
    // execv wants pointers to non-const char but does not write through them. The other arguments
    // point into args, which is this function's own copy, and the list must end with a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and 127 makes the exit code checks fail.
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent keeps this write end open, the read loop below would never get its end of
  // file.
  close(out_pipe[1]);
  // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
  // stopped. The export test sends more than a megabyte this way.
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(in_pipe[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) run.raw_out.append(buffer, n);
  close(out_pipe[0]);
  // Waiting comes after the output is drained; a host blocked on a full pipe could not exit.
  waitpid(pid, &run.status, 0);
  std::ifstream err(err_path);
  std::ostringstream err_text;
  err_text << err.rdbuf();
  run.err = err_text.str();
  std::filesystem::remove(err_path);

  std::istringstream lines(run.raw_out);
  // The first line in serve mode is an address, not JSON, so it has to be taken off before the
  // parsing loop.
  const bool serving = std::find(args.begin(), args.end(), "--serve") != args.end();
  if (serving) std::getline(lines, run.serve_url);
  for (std::string line; std::getline(lines, line);) {
    auto parsed = parse_json_strict(line);
    // An ASSERT cannot be used in a function that returns a value. A bad line fails the test here
    // and is left out of the parsed lines, while the raw output still shows it.
    EXPECT_TRUE(parsed.has_value()) << "not a JSON line: " << line;
    if (parsed) run.lines.push_back(*parsed);
  }
  return run;
}

// Replies by id (as compact text); replies arrive in any order.
std::map<std::string, Json> replies_by_id(const HostRun& run) {
  // The key is JSON text, so the number 1 gives 1 and the string six gives "six" with its quotes,
  // and the two kinds cannot collide. A second reply with the same id replaces the first, which is
  // why callers also check the number of lines or replies.
  std::map<std::string, Json> out;
  for (const Json& line : run.lines) {
    if (line.contains("id")) out[to_json_text(line["id"])] = line;
  }
  return out;
}

// A host ended by a signal has no exit code and gives -1, so it cannot pass for a normal end.
int exit_code(const HostRun& run) {
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

TEST(HostTest, AnswersEveryRequestLine) {
  TempFolder dir;
  // Command names must match exactly: both the capital in "Ask" and the trailing space in "ask "
  // lead to a refusal. The blank line near the end is to be skipped without a reply.
  const std::string input = R"({"id":1,"cmd":"Ask","payload":{}})"
                            "\n"
                            R"({"id":2,"cmd":"telemetry_summary","payload":{"anything":[1]}})"
                            "\n"
                            R"({"id":3,"cmd":"list_telemetry_events","payload":{}})"
                            "\n"
                            R"({"id":4,"cmd":"list_telemetry_events","payload":{"args":{"limit":1.5}}})"
                            "\n"
                            R"({"id":5,"cmd":"clear_telemetry"})"
                            "\n"
                            R"({"id":"six","cmd":"list_telemetry_events","payload":{"args":{}}})"
                            "\n"
                            "\n"
                            R"({"id":7,"cmd":"ask ","payload":{"args":{}}})"
                            "\n";
  const HostRun run = run_host(dir.path(), input);
  EXPECT_EQ(exit_code(run), 0) << run.err;

  const std::map<std::string, Json> want = {
      {"1", parse_json_strict(R"({"id":1,"ok":false,"error":"Command Ask not found"})").value()},
      {"2", parse_json_strict(R"({"id":2,"ok":true,"result":{"enabled":false,"count":0}})").value()},
      {"3",
       parse_json_strict(
           R"({"id":3,"ok":false,"error":"invalid args `args` for command `list_telemetry_events`: command list_telemetry_events missing required key args"})")
           .value()},
      {"4",
       parse_json_strict(
           R"({"id":4,"ok":false,"error":"invalid args `args` for command `list_telemetry_events`: invalid type: float, expected u64 at `limit`"})")
           .value()},
      {"5", parse_json_strict(R"({"id":5,"ok":true,"result":null})").value()},
      {"\"six\"", parse_json_strict(R"({"id":"six","ok":true,"result":[]})").value()},
      {"7", parse_json_strict(R"({"id":7,"ok":false,"error":"Command ask  not found"})").value()},
  };
  EXPECT_EQ(replies_by_id(run), want);
  // The map alone would hide a repeated reply or an answer without an id; the line count shows
  // both.
  EXPECT_EQ(run.lines.size(), want.size()) << run.raw_out;
  // The protocol channel carries protocol lines only; log lines go to standard error.
  EXPECT_NE(run.err.find("Veldaquist starting"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "tovik" / "config.json"));
}

// Log lines written to a file (standard error is not a terminal here) carry no colour codes, also when
// NO_COLOR is not set.
TEST(HostTest, LogLinesToAFileCarryNoColourCodes) {
  TempFolder dir;
  const HostRun run = run_host(dir.path(),
                               R"({"id":1,"cmd":"telemetry_summary","payload":{}})"
                               "\n",
                               {}, /*no_color=*/false);
  EXPECT_EQ(exit_code(run), 0) << run.err;
  // The level and the target are matched as one piece of text, so a colour code between them would
  // already break the match.
  EXPECT_NE(run.err.find(" INFO tovik_lib: Veldaquist starting"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

// Only whoever reads the host's output learns the address that lets a browser in; replies follow as usual.
TEST(HostTest, ServeModePrintsItsOneTimeAddressAsTheFirstLine) {
  TempFolder dir;
  // Port 0 lets the system pick a free port, so parallel runs do not clash and the pattern below
  // has to accept any number.
  const HostRun run = run_host(dir.path(),
                               R"({"id":1,"cmd":"telemetry_summary","payload":{}})"
                               "\n",
                               {"--serve", "127.0.0.1:0"});
  EXPECT_EQ(exit_code(run), 0) << run.err;
  EXPECT_TRUE(
      std::regex_match(run.serve_url, std::regex(R"(http://127\.0\.0\.1:[0-9]+/__tovik/open/[0-9a-f]{64}/)")))
      << run.serve_url;
  // The last 65 characters are the 64 hex digits of the token and the closing slash.
  EXPECT_EQ(run.err.find(run.serve_url.substr(run.serve_url.size() - 65)), std::string::npos)
      << "the token went to standard error";
  ASSERT_EQ(run.lines.size(), 1u) << run.raw_out;
  EXPECT_EQ(run.lines[0],
            parse_json_strict(R"({"id":1,"ok":true,"result":{"enabled":false,"count":0}})").value());
}

TEST(HostTest, MalformedLinesGetAPlainStringAndTheHostGoesOn) {
  TempFolder dir;
  struct Case {
    std::string line;
    Json id;
  };
  // The id comes back whenever the line is an object with one clear id, even if the rest is wrong.
  // It is null for text that is not JSON, for an array, and for an object that gives the id twice.
  const Case cases[] = {
      {"not json", nullptr},
      {R"([1,2])", nullptr},
      {R"({"id":9})", 9},
      {R"({"id":10,"cmd":5})", 10},
      {R"({"id":11,"cmd":"telemetry_summary","payload":[1]})", 11},
      {R"({"id":12,"id":13,"cmd":"telemetry_summary"})", nullptr},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  // A valid request after all the bad ones shows that none of them ended the host.
  input += R"({"id":99,"cmd":"telemetry_summary"})"
           "\n";
  const HostRun run = run_host(dir.path(), input);
  EXPECT_EQ(exit_code(run), 0) << run.err;
  ASSERT_EQ(run.lines.size(), std::size(cases) + 1) << run.raw_out;
  // Refusals are written at once, in input order; the last line is the dispatched call's reply.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    const Json& line = run.lines[i];
    EXPECT_EQ(line["id"], cases[i].id);
    EXPECT_EQ(line["ok"], false);
    ASSERT_TRUE(line["error"].is_string());
    EXPECT_TRUE(line["error"].get<std::string>().starts_with("invalid request")) << line["error"];
  }
  EXPECT_EQ(run.lines.back()["id"], 99);
  EXPECT_EQ(run.lines.back()["ok"], true);
}

TEST(HostTest, TelemetryOnShowsTheStartEvent) {
  TempFolder dir;
  Settings settings = settings_default();
  settings.telemetry_enabled = true;
  // The settings must be on disk before the host starts, since the start event is recorded only if
  // telemetry is already on.
  ASSERT_TRUE(save_settings(settings, dir.path() / "tovik"));
  const HostRun run =
      run_host(dir.path(), R"({"id":1,"cmd":"list_telemetry_events","payload":{"args":{"limit":10}}})"
                           "\n");
  EXPECT_EQ(exit_code(run), 0) << run.err;
  ASSERT_EQ(run.lines.size(), 1u) << run.raw_out;
  const Json& result = run.lines[0]["result"];
  ASSERT_TRUE(result.is_array()) << run.raw_out;
  // Exactly one event also means that the listing call does not record itself.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["kind"], "app_start");
  EXPECT_FALSE(result[0].contains("data"));
}

TEST(HostTest, AspectDimensionsKeepTheirShortestFloatText) {
  TempFolder dir;
  const HostRun run = run_host(dir.path(), R"({"id":1,"cmd":"slides_aspect_dimensions"})"
                                           "\n");
  EXPECT_EQ(exit_code(run), 0) << run.err;
  // Raw text is compared because parsed numbers would hide the difference between 10.0 and 10, or
  // between 13.333 and a longer spelling of nearly the same value.
  EXPECT_NE(run.raw_out.find(R"({"aspect_ratio":"widescreen16x9","width_in":13.333,"height_in":7.5,)"),
            std::string::npos)
      << run.raw_out;
  EXPECT_NE(run.raw_out.find(R"({"aspect_ratio":"standard4x3","width_in":10.0,"height_in":7.5,)"),
            std::string::npos)
      << run.raw_out;
}

// Exports write only where a save dialog answered, once per answer; the answers are injected.
TEST(HostTest, ExportWritesOnlyToAPathTheSaveDialogGrantedOnce) {
  TempFolder dir;
  Settings settings = settings_default();
  settings.telemetry_enabled = true;
  ASSERT_TRUE(save_settings(settings, dir.path() / "tovik"));
  // Neither "out" nor "new" exists yet, so the granted write also has to create the folders.
  const std::filesystem::path granted = dir.path() / "out" / "new" / "deck.pptx";
  const std::filesystem::path other = dir.path() / "out" / "other.pptx";
  std::string big = "[";  // 300,000 bytes 0..255 in turn, read as a byte list
  for (int i = 0; i < 300'000; ++i) big += (i ? "," : "") + std::to_string(i % 256);
  big += "]";
  auto write_line = [](int id, const std::filesystem::path& path, const std::string& bytes) {
    Json line = Json{{"id", id}, {"cmd", "slides_export_write"}};
    line["payload"]["args"]["path"] = path.string();
    std::string text = to_json_text(line);
    // The text ends in three braces that close args, payload and the line, so "path":"p"}}}
    // becomes "path":"p","bytes":[80,75]}}}. This needs payload to stay the last key. Splicing
    // text also avoids building a JSON array of 300,000 elements.
    text.insert(text.size() - 3, ",\"bytes\":" + bytes);  // inside "args"
    return text + "\n";
  };
  std::string input = write_line(1, other, "[1,2,3]");
  input += R"({"id":2,"cmd":"plugin:dialog|save","payload":{"options":{"defaultPath":"deck.pptx"}}})"
           "\n";
  input += write_line(3, granted, big);
  input += write_line(4, granted, "[80,75]");  // races the first write for the one grant
  input += R"({"id":5,"cmd":"plugin:dialog|save","payload":{}})"
           "\n";
  // 256 does not fit in a byte, so this call fails on its arguments and gets a plain string as its
  // error, not an object with a kind.
  input += write_line(6, granted, "[1,256]");
  const HostRun run = run_host(dir.path(), input, {"--save-answer", granted.string(), "--save-answer", ""});
  EXPECT_EQ(exit_code(run), 0) << run.err;
  auto replies = replies_by_id(run);
  ASSERT_EQ(replies.size(), 6u) << run.raw_out;

  EXPECT_EQ(replies["1"]["ok"], false);
  EXPECT_EQ(replies["1"]["error"]["kind"], "invalid_path") << replies["1"];
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(replies["2"]["result"], granted.string());
  EXPECT_EQ(replies["5"]["result"], nullptr);  // no answer left: the dialog was cancelled
  EXPECT_TRUE(replies["6"]["error"].get<std::string>().starts_with("invalid args `args`")) << replies["6"];

  // Exactly one of the two writes used the grant; the other was refused.
  const bool big_won = replies["3"]["ok"] == true;
  // Inequality of two booleans is an exclusive or: it fails when both writes succeed and when both
  // are refused.
  EXPECT_NE(big_won, replies["4"]["ok"] == true) << replies["3"] << replies["4"];
  const Json& refused = big_won ? replies["4"] : replies["3"];
  EXPECT_EQ(refused["error"]["kind"], "invalid_path");
  std::ifstream file(granted, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string want;
  // Either write may win, so the expected content follows the winner. 80 and 75 are the character
  // codes of P and K.
  if (big_won) {
    for (int i = 0; i < 300'000; ++i) want += static_cast<char>(i % 256);
  } else {
    want = "PK";
  }
  // A plain comparison keeps a failure from printing both contents; only the size is shown.
  EXPECT_TRUE(content == want) << content.size();
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(granted.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  std::ifstream log(dir.path() / "tovik" / "telemetry.jsonl");
  std::vector<Json> exported;
  for (std::string line; std::getline(log, line);) {
    auto event = parse_json_strict(line);
    ASSERT_TRUE(event.has_value()) << line;
    if ((*event)["kind"] == "slides:exported") exported.push_back((*event)["data"]);
  }
  // The log also holds other events, such as the start. One export event for three attempted
  // writes shows that refused ones are not counted.
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(to_json_text(exported[0]),
            big_won ? R"({"format":"pptx","bytes":300000})" : R"({"format":"pptx","bytes":2})");
}

TEST(HostTest, SetupFailureAndBadArgumentsEndTheHost) {
  TempFolder dir;
  std::ofstream(dir.path() / "blocker") << "x";
  // A regular file stands where the configuration folder should be, so nothing can be created
  // beneath it and setup has to fail.
  const HostRun failed = run_host(dir.path() / "blocker", "");
  EXPECT_NE(exit_code(failed), 0);
  EXPECT_NE(failed.err.find("Failed to setup app: "), std::string::npos) << failed.err;
  EXPECT_TRUE(failed.lines.empty());

  const HostRun bad_flag = run_host(dir.path(), "", {"--bogus"});
  EXPECT_EQ(exit_code(bad_flag), 2);
  EXPECT_TRUE(bad_flag.lines.empty());
}

// An empty TOVIK_LOG counts as unset: the default directives apply, so the start line and the warning
// about an unreadable settings file still show.
TEST(HostTest, AnEmptyLogFilterKeepsTheDefaultLines) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "tovik");
  std::ofstream(dir.path() / "tovik" / "config.json") << R"({"version":"not a number"})";
  // The second value holds only separators and blanks, so it names no directive and must act like
  // an unset variable. Both runs expect the warning, so the first must leave the unreadable file
  // as it is.
  for (const char* value : {"", ", ,"}) {
    SCOPED_TRACE(std::string("TOVIK_LOG=") + value);
    ::setenv("TOVIK_LOG", value, 1);
    const HostRun run = run_host(dir.path(), "");
    ::unsetenv("TOVIK_LOG");
    EXPECT_EQ(exit_code(run), 0) << run.err;
    EXPECT_NE(run.err.find("Veldaquist starting"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("config.json unreadable, falling back to defaults"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tovik
