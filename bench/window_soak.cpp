// The long soak of the real window (see tests/support/harness/window_soak.hpp): rounds of cited PDF
// previews, a burst of exports of every format (a deck of five slides), a save dialog held 60 to 65 s then
// answered or cancelled, and in every other round an idle pause of 10 to 20 s. The window must live
// through all of it.
// Run under an X display (window_soak.sh provides one and keeps core dumps):
//   bench_window_soak [rounds] [seed] [MiB]   (default 50 1 4)
// Prints each step as it ends, then the totals, the time taken and the load averages; exits 1 when a step
// failed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/harness/window_soak.hpp"

// As in the window tests: GTK and WebKit keep process-lifetime caches (fonts, the script engine) they
// never free; a sanitized build's leak checker ignores those libraries only.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::literals;
  tovik::WindowSoakOptions options;
  options.rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  options.seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
  options.large_pdf_bytes = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4) << 20;
  options.previews_per_round = 2;
  options.long_dialog_min = 60s;
  options.long_dialog_max = 65s;
  options.idle_min = 10s;
  options.idle_max = 20s;
  options.idle_every = 2;
  options.time_limit = std::chrono::seconds(options.rounds * 300 + 300);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 77;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-bench-soak-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  options.root = pattern;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) options.web_extensions_dir = self.parent_path().parent_path() / "webkit-extensions";
  std::printf("soak: %d rounds, seed %u, load %s\n", options.rounds, options.seed, load_average().c_str());
  std::fflush(stdout);
  const tovik::WindowSoakRun run = tovik::run_window_soak(
      options, +[](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
  std::filesystem::remove_all(options.root, ec);
  std::printf(
      "\nsoak %s after %.0f s: %d exports written, %d dialogs cancelled, %d dialogs held 60 s or more, %d "
      "PDF "
      "previews, %d graph entities; load %s\n",
      run.failure.empty() ? "passed" : ("FAILED: " + run.failure).c_str(), run.seconds, run.exports_written,
      run.exports_cancelled, run.long_dialogs, run.previews, run.kg_entities, load_average().c_str());
  std::fflush(stdout);  // before the leak checker's exit handler
  return run.failure.empty() ? 0 : 1;
}
