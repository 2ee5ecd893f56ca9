// Times an export's bytes crossing the window's bridge from the page: the page turns a Uint8Array into the
// list of numbers the export command takes and invokes; the host sees the call once the text is parsed
// (the byte list read straight into bytes). Anchors in the same run: the page's own list making, and the
// host parsing the same call text alone.
// Run under an X display: bench_window_export [MiB] (default 25). Prints one line per step and round.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
  const size = await ipc.invoke("bench_size");
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 131) & 0xff;
  for (let round = 0; round < 3; ++round) {
    let t0 = performance.now();
    const list = Array.from(bytes);
    let t1 = performance.now();
    await report(`page: Array.from of ${size} bytes: ${(t1 - t0).toFixed(1)} ms`);
    await ipc.invoke("bench_mark");
    t0 = performance.now();
    await ipc.invoke("bench_export", { args: { path: "/nowhere/deck.pptx", bytes: list } });
    t1 = performance.now();
    await report(`page: invoke with the list until answered: ${(t1 - t0).toFixed(1)} ms`);
  }
  await ipc.invoke("bench_done");
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 25;
  const std::size_t size = mib * 1000 * 1000;  // "25 MB"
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
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) options.web_extensions_dir = self.parent_path().parent_path() / "webkit-extensions";
  tovik::NoDialogs dialogs;
  NoOpener opener;
  tovik::WindowHost host(options, dialogs, opener);
  Clock::time_point mark = Clock::now();
  host.bridge().set_dispatch([&](std::string name, tovik::Json payload, tovik::BridgeReply reply) {
    if (name == "bench_size") return reply(true, tovik::Json(size));
    if (name == "bench_mark") {
      mark = Clock::now();
      return reply(true, tovik::Json());
    }
    if (name == "bench_export") {
      const double arrived = ms_since(mark);
      const tovik::Json& bytes = payload["args"]["bytes"];
      const bool whole = bytes.is_binary() && bytes.get_binary().size() == size;
      std::printf("host: the call arrived parsed %.1f ms after the page's mark%s\n", arrived,
                  whole ? "" : " (BYTES NOT READ AS BYTES)");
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
      std::printf("host: parsing the %.1f MB call text alone: %.1f ms%s\n", text.size() / 1e6,
                  ms_since(start), parsed ? "" : " (parse failed)");
      std::fflush(stdout);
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
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
