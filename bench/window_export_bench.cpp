// Times an export's bytes crossing the window's bridge from the page, both ways the bridge has: streamed
// by the web-process extension over a socket and named in the call by a handle (the path exports take),
// and, as the anchor measured in the same run, the list of numbers the export command takes. The host
// sees each call once its bytes are in hand. Also in the same run: the host parsing the list's call text
// alone, and the host's peak memory (VmHWM, reset between the two paths) for each.
// Run under an X display: bench_window_export [MB] [streamed rounds] [list rounds] (default 25 3 1).
// Prints one line per step and round, then the summary with the ratio.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "build_folders.hpp"
#include "core/program_folders.hpp"
#include "platform/dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "platform/opener.hpp"
#include "platform/web/bridge.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class NoOpener final : public tovik::Opener {
 public:
  tovik::Status open_url(std::string_view) override { return {}; }
  tovik::Status open_path(const std::filesystem::path&) override { return {}; }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  const report = (line) => ipc.invoke("bench_report", { line });
  const [size, streamRounds, listRounds] = await ipc.invoke("bench_size");
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 131) & 0xff;
  await ipc.invoke("bench_phase", { phase: "streamed" });
  for (let round = 0; round < streamRounds; ++round) {
    await ipc.invoke("bench_mark");
    const t0 = performance.now();
    await ipc.invoke("bench_export", { args: { path: "/nowhere/deck.pptx", bytes } });
    const t1 = performance.now();
    await report(`page: streamed invoke until answered: ${(t1 - t0).toFixed(1)} ms`);
    await ipc.invoke("bench_page", { path: "streamed", ms: t1 - t0 });
  }
  await ipc.invoke("bench_phase", { phase: "list" });
  for (let round = 0; round < listRounds; ++round) {
    let t0 = performance.now();
    const list = Array.from(bytes);
    let t1 = performance.now();
    await report(`page: Array.from of ${size} bytes: ${(t1 - t0).toFixed(1)} ms`);
    await ipc.invoke("bench_mark");
    t0 = performance.now();
    await ipc.invoke("bench_export", { args: { path: "/nowhere/deck.pptx", bytes: list } });
    t1 = performance.now();
    await report(`page: invoke with the list until answered: ${(t1 - t0).toFixed(1)} ms`);
    await ipc.invoke("bench_page", { path: "list", ms: t1 - t0 });
  }
  await ipc.invoke("bench_phase", { phase: "end" });
  await ipc.invoke("bench_done");
})();
)JS";

// A memory figure of the process from /proc/self/status ("VmHWM:" the peak, "VmRSS:" now) in MiB; the
// peak is reset by writing 5 to clear_refs.
double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  return -1;
}
double peak_mib() {
  return status_mib("VmHWM:");
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct PathFigures {
  double best_ms = 0;
  int rounds = 0;
  double peak = 0;
  double start = 0;  // resident memory when the phase began
  void add(double ms) {
    best_ms = rounds == 0 ? ms : std::min(best_ms, ms);
    ++rounds;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 25;
  const int stream_rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int list_rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  const std::size_t size = mb * 1000 * 1000;  // "25 MB"
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 77;
  }
  const auto scratch = std::filesystem::temp_directory_path() / "tovik-bench-export";
  tovik::WindowHostOptions options;
  options.data_dir = scratch / "data";
  options.cache_dir = scratch / "cache";
  options.extra_page_script = kPageScript;
  options.web_extensions_dir = tovik::build_folder(tovik::kWebExtensionsFolderName);
  tovik::NoDialogs dialogs;
  NoOpener opener;
  tovik::WindowHost host(options, dialogs, opener);
  Clock::time_point mark = Clock::now();
  std::string phase;
  PathFigures streamed_host, streamed_page, list_host, list_page;
  double parse_ms = 0;
  host.bridge().set_dispatch([&](std::string name, tovik::Json payload, tovik::BridgeReply reply) {
    if (name == "bench_size") return reply(true, tovik::Json::array({size, stream_rounds, list_rounds}));
    if (name == "bench_mark") {
      mark = Clock::now();
      return reply(true, tovik::Json());
    }
    if (name == "bench_phase") {
      // The peak of the phase that ended, then a fresh one for the next.
      if (phase == "streamed") streamed_host.peak = peak_mib();
      if (phase == "list") list_host.peak = peak_mib();
      phase = payload["phase"].get<std::string>();
      reset_peak();
      if (phase == "streamed") streamed_host.start = status_mib("VmRSS:");
      if (phase == "list") list_host.start = status_mib("VmRSS:");
      return reply(true, tovik::Json());
    }
    if (name == "bench_export") {
      const double arrived = ms_since(mark);
      const tovik::Json& bytes = payload["args"]["bytes"];
      const bool whole = bytes.is_binary() && bytes.get_binary().size() == size;
      std::printf("host: the %s call arrived with its bytes %.1f ms after the page's mark%s\n", phase.c_str(),
                  arrived, whole ? "" : " (BYTES NOT READ AS BYTES)");
      (phase == "streamed" ? streamed_host : list_host).add(arrived);
      if (phase == "list") {
        // Anchor: the same call text parsed alone, as the host does after taking it from the page.
        std::string text =
            R"({"key":"k","page":"p","cmd":"bench_export","payload":{"args":{"path":"/nowhere/deck.pptx","bytes":[)";
        for (std::size_t i = 0; i < size; ++i) {
          if (i != 0) text += ',';
          text += std::to_string((i * 131) & 0xFF);
        }
        text += "]}}}";
        const auto start = Clock::now();
        auto parsed = tovik::parse_call_text(text);
        parse_ms = ms_since(start);
        std::printf("host: parsing the %.1f MB call text alone: %.1f ms%s\n", text.size() / 1e6, parse_ms,
                    parsed ? "" : " (parse failed)");
      }
      std::fflush(stdout);
      return reply(true, tovik::Json());
    }
    if (name == "bench_page") {
      (payload["path"] == "streamed" ? streamed_page : list_page).add(payload["ms"].get<double>());
      return reply(true, tovik::Json());
    }
    if (name == "bench_report") {
      std::printf("%s\n", payload["line"].get<std::string>().c_str());
      std::fflush(stdout);
      return reply(true, tovik::Json());
    }
    if (name == "bench_done") gtk_main_quit();
    reply(true, tovik::Json());
  });
  host.run();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  std::printf("\n%zu MB export, best of %d streamed and %d list rounds (page call until answered):\n", mb,
              streamed_page.rounds, list_page.rounds);
  std::printf(
      "  streamed: %.1f ms (host had the bytes after %.1f ms), host peak %.0f MiB (%.0f at the start)\n",
      streamed_page.best_ms, streamed_host.best_ms, streamed_host.peak, streamed_host.start);
  std::printf(
      "  list (anchor): %.1f ms (host had the bytes after %.1f ms; its parse alone %.1f ms), host peak "
      "%.0f MiB (%.0f at the start)\n",
      list_page.best_ms, list_host.best_ms, parse_ms, list_host.peak, list_host.start);
  if (streamed_page.best_ms > 0 && list_page.rounds > 0)
    std::printf("  ratio list / streamed: %.1fx\n", list_page.best_ms / streamed_page.best_ms);
  return 0;
}
