// Byte results reaching the real window's page as Uint8Arrays: streamed by the web-process extension,
// and fetched from the app's scheme when the extension is not there. Needs an X display (skipped without).
#include "platform/host/page_bytes_sender.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "platform/opener.hpp"
#include "support/harness/window_display.hpp"

// GTK and WebKit keep process-lifetime caches (fonts, the D-Bus connection, the script engine) that
// they never free; the leak checker of sanitized builds is told to ignore those libraries only.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}

namespace tovik {
namespace {

class NoOpener final : public Opener {
 public:
  Status open_url(std::string_view) override { return {}; }
  Status open_path(const std::filesystem::path&) override { return {}; }
};

// Asks for byte results of several sizes (two of them at once, so results cannot be swapped) and a
// plain value, checks every byte in the page and that each array's buffer can be transferred (as pdf.js
// hands a document's bytes to its worker), and reports one line, ending with how many byte results the
// page had to fetch from the app's scheme (none when the extension streamed them).
constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  let fetches = 0;
  const fetchInPage = window.fetch;
  window.fetch = (input, init) => {
    if (String(input).includes("/__tovik/bytes/")) ++fetches;
    return fetchInPage(input, init);
  };
  const check = (bytes, size, seed) => {
    if (!(bytes instanceof Uint8Array) || bytes.length !== size) return false;
    for (let i = 0; i < size; ++i) if (bytes[i] !== ((i * 7 + seed) & 255)) return false;
    const moved = structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
    return moved.byteLength === size && bytes.byteLength === 0;
  };
  const out = [];
  for (const size of [0, 1, (1 << 20) + 3, 3 << 20]) {
    out.push(`${size}:${check(await ipc.invoke("bytes", { size, seed: 3 }), size, 3)}`);
  }
  const [a, b] = await Promise.all([
    ipc.invoke("bytes", { size: 70000, seed: 1 }),
    ipc.invoke("bytes", { size: 50000, seed: 2 }),
  ]);
  out.push(`pair:${check(a, 70000, 1) && check(b, 50000, 2)}`);
  out.push(`plain:${JSON.stringify(await ipc.invoke("plain"))}`);
  out.push(`fetched:${fetches}`);
  await ipc.invoke("done", { result: out.join(" ") });
})().catch((e) => window.__TOVIK_IPC__.invoke("done", { result: "error " + String(e) }));
)JS";

// Runs the page above in a real window and returns its report (or "timed out").
std::string run_page(const std::filesystem::path& extensions_dir) {
  const auto scratch = std::filesystem::path(::testing::TempDir()) / "tovik-page-bytes";
  WindowHostOptions options;
  options.data_dir = scratch / "data";
  options.cache_dir = scratch / "cache";
  options.extra_page_script = kPageScript;
  options.web_extensions_dir = extensions_dir;
  NoDialogs dialogs;
  NoOpener opener;
  WindowHost host(options, dialogs, opener);
  std::string result = "timed out";
  host.bridge().set_dispatch([&result](std::string name, Json payload, BridgeReply reply) {
    if (name == "bytes") {
      std::vector<std::uint8_t> bytes(payload["size"].get<std::size_t>());
      const auto seed = payload["seed"].get<std::size_t>();
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
      return reply(true, Json::binary(std::move(bytes)));
    }
    if (name == "plain") return reply(true, Json{{"a", 1}});
    if (name == "done") {
      result = payload["result"].get<std::string>();
      gtk_main_quit();
    }
    reply(true, Json());
  });
  // A deadline, not a wait: the page's own "done" call ends the loop long before it.
  const guint deadline = g_timeout_add_seconds(
      90,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  host.run();
  g_source_remove_by_user_data(nullptr);
  (void)deadline;
  return result;
}

class PageBytesSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window_display_available()) GTEST_SKIP() << "needs an X display";
  }
};

constexpr std::string_view kChecks = "0:true 1:true 1048579:true 3145728:true pair:true plain:{\"a\":1}";

TEST_F(PageBytesSenderTest, TheExtensionStreamsByteResultsIntoThePage) {
  const std::filesystem::path extensions = TOVIK_WEB_EXTENSIONS_DIR;
  ASSERT_TRUE(PageBytesSender::extension_present(extensions)) << extensions;
  EXPECT_EQ(run_page(extensions), std::string(kChecks) + " fetched:0");
}

TEST_F(PageBytesSenderTest, WithoutTheExtensionThePageFetchesByteResults) {
  const auto empty = std::filesystem::path(::testing::TempDir()) / "tovik-no-extensions";
  std::filesystem::create_directories(empty);
  EXPECT_FALSE(PageBytesSender::extension_present(empty));
  EXPECT_EQ(run_page(empty), std::string(kChecks) + " fetched:6");
}

}  // namespace
}  // namespace tovik
