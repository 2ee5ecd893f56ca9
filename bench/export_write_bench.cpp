// Writes an export through veldaquist-host the way a script does (a save dialog answered on the command
// line, then slides_export_write with the bytes as a list of numbers) and reports the time and the host's
// peak memory against the payload size. Anchors measured in the same run: the host's peak for an empty
// export, and a whole-document parse of the same request text (one JSON value per byte) in a child.
// Usage: bench_export_write [MiB ...]   (default: 25 and 256, the largest payload allowed)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace {

namespace fs = std::filesystem;

struct Measure {
  double seconds = 0;
  double peak_mib = 0;
  bool ok = false;
};

double mib(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

// The request text: the numbers of `size` bytes, as the page sends them.
std::string export_request(const fs::path& target, std::size_t size) {
  std::string line = R"({"id":2,"cmd":"slides_export_write","payload":{"args":{"path":)";
  tovik::append_json_string(line, target.string());
  line += R"(,"bytes":[)";
  line.reserve(line.size() + size * 4 + 8);
  char digits[4];
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) line += ',';
    const unsigned v = static_cast<unsigned>((i * 131) & 0xFF);
    int n = std::snprintf(digits, sizeof digits, "%u", v);
    line.append(digits, static_cast<std::size_t>(n));
  }
  line += "]}}}\n";
  return line;
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Runs the host with the request on its input; the time runs from the first byte sent to the host's end.
Measure run_host(const std::string& host, const fs::path& scratch, const fs::path& target,
                 const std::string& request) {
  Measure m;
  int in[2];
  if (pipe(in) != 0) return m;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    execl(host.c_str(), host.c_str(), "--save-answer", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  const auto start = std::chrono::steady_clock::now();
  const std::string dialog = R"({"id":1,"cmd":"plugin:dialog|save","payload":{}})"
                             "\n";
  write_all(in[1], dialog);
  write_all(in[1], request);
  close(in[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The anchor: the same request text parsed whole into one JSON value per element, in a child.
Measure dom_parse(const std::string& request) {
  Measure m;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child shares the parent's pages, the request text among them, so its peak counts the text as
    // the host's does.
    auto parsed = tovik::parse_json_strict(std::string_view(request).substr(0, request.size() - 1));
    _exit(parsed ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10) << 20);
  if (sizes.empty()) sizes = {25u << 20, 256u << 20};
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const std::string host = (self.parent_path().parent_path() / "veldaquist-host").string();
  const fs::path scratch = fs::temp_directory_path() / ("tovik-bench-export-" + std::to_string(getpid()));
  fs::create_directories(scratch / "config");
  const fs::path target = scratch / "out" / "deck.pptx";

  const Measure empty = run_host(host, scratch, target, export_request(target, 0));
  std::printf("anchor: host writing an empty export: %.2f s, peak %.1f MiB%s\n", empty.seconds,
              empty.peak_mib, empty.ok ? "" : " (host failed)");
  for (std::size_t size : sizes) {
    std::string request = export_request(target, size);
    const double text_mib = mib(static_cast<double>(request.size()));
    const Measure host_run = run_host(host, scratch, target, request);
    const auto written = fs::file_size(target, ec);
    const bool complete = host_run.ok && !ec && written == size;
    fs::remove(target, ec);
    std::printf(
        "payload %.1f MiB (request text %.1f MiB): host %.2f s, peak %.1f MiB = %.2fx payload "
        "(%.2fx above the empty-export anchor)%s\n",
        mib(static_cast<double>(size)), text_mib, host_run.seconds, host_run.peak_mib,
        host_run.peak_mib / mib(static_cast<double>(size)),
        (host_run.peak_mib - empty.peak_mib) / mib(static_cast<double>(size)),
        complete ? "" : " (NOT WRITTEN)");
    if (size > (64u << 20)) {
      // One JSON value per byte is 16 bytes a byte before the array grows: beyond this machine's memory.
      std::printf("  anchor: whole-document parse skipped above 64 MiB\n");
    } else {
      const Measure dom = dom_parse(request);
      std::printf(
          "  anchor: whole-document parse of the same text: %.2f s, peak %.1f MiB = %.2fx payload "
          "(ratio host/anchor peak %.2f)\n",
          dom.seconds, dom.peak_mib, dom.peak_mib / mib(static_cast<double>(size)),
          host_run.peak_mib / dom.peak_mib);
    }
    std::fflush(stdout);
  }
  fs::remove_all(scratch, ec);
  return 0;
}
