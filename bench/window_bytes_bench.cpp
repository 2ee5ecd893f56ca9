// Times a large byte result crossing the window's bridge into a Uint8Array in the page: the compact form
// (streamed into the page by the web-process extension, or with TOVIK_BENCH_FETCH=1 fetched once by
// address from the app's scheme) at 64 MiB against the plain list of numbers at 8 MiB. Beside it, what a
// page copy of the compact result would cost (slice()), and handing its buffer over as pdf.js does with a
// document's bytes (a transfer, which fails for a buffer the script engine's C API has locked).
// Run under an X display: bench_window_bytes [MiB]. Prints one line per form and round.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "build_folders.hpp"
#include "core/program_folders.hpp"
#include "platform/dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "platform/opener.hpp"

namespace {

class NoOpener final : public tovik::Opener {
 public:
  tovik::Status open_url(std::string_view) override { return {}; }
  tovik::Status open_path(const std::filesystem::path&) override { return {}; }
};

constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  const report = (line) => ipc.invoke("bench_report", { line });
  for (let round = 0; round < 3; ++round) {
    let t0 = performance.now();
    const bytes = await ipc.invoke("bench_bytes");
    let t1 = performance.now();
    await report(`binary ${bytes.length} bytes as ${bytes.constructor.name}: ${(t1 - t0).toFixed(1)} ms`);
    t0 = performance.now();
    const copy = bytes.slice();
    t1 = performance.now();
    await report(`  a page copy of it (slice): ${(t1 - t0).toFixed(1)} ms (${copy.length} bytes)`);
    try {
      t0 = performance.now();
      structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
      t1 = performance.now();
      await report(`  its buffer transferred: ${(t1 - t0).toFixed(1)} ms`);
    } catch (e) {
      await report(`  its buffer cannot be transferred: ${e && e.message}`);
    }
    t0 = performance.now();
    const list = await ipc.invoke("bench_numbers");
    const array = Uint8Array.from(list);
    t1 = performance.now();
    await report(`number list ${array.length} bytes: ${(t1 - t0).toFixed(1)} ms`);
  }
  await ipc.invoke("bench_done");
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 77;
  }
  const auto scratch = std::filesystem::temp_directory_path() / "tovik-bench-bytes";
  tovik::WindowHostOptions options;
  options.data_dir = scratch / "data";
  options.cache_dir = scratch / "cache";
  options.extra_page_script = kPageScript;
  // TOVIK_BENCH_FETCH=1 leaves the extension out to time the fetch from the app's scheme instead.
  const char* fetch_only = std::getenv("TOVIK_BENCH_FETCH");
  if (!(fetch_only != nullptr && fetch_only[0] == '1'))
    options.web_extensions_dir = tovik::build_folder(tovik::kWebExtensionsFolderName);
  tovik::NoDialogs dialogs;
  NoOpener opener;
  tovik::WindowHost host(options, dialogs, opener);
  host.bridge().set_dispatch([mib](std::string name, tovik::Json payload, tovik::BridgeReply reply) {
    if (name == "bench_bytes") {
      // Making the result is part of the timed span; its share is printed (fresh memory is slow on VMs).
      const auto start = std::chrono::steady_clock::now();
      std::vector<std::uint8_t> bytes(mib << 20);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
      std::printf(
          "(the host made the %zu MiB in %.0f ms)\n", mib,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      return reply(true, tovik::Json::binary(std::move(bytes)));
    }
    if (name == "bench_numbers") {
      tovik::Json list = tovik::Json::array();
      const std::size_t n = std::size_t{8} << 20;
      for (std::size_t i = 0; i < n; ++i) list.push_back(static_cast<std::uint8_t>(i * 7));
      return reply(true, std::move(list));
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
  std::filesystem::remove_all(scratch);
  return 0;
}
