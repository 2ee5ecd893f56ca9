// An export's content crossing from the real window's page to the export command: streamed by the
// web-process extension and named by a one-use handle, or, without the extension, refused unsent by the
// bridge and then sent as the list of numbers. Either way the file the save dialog chose holds every byte.
// Needs an X display (skipped without).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/slides.hpp"
#include "core/fs.hpp"
#include "platform/host/page_bytes_sender.hpp"
#include "platform/host/window_host.hpp"
#include "platform/opener.hpp"
#include "platform/web/bridge_script.hpp"
#include "support/fake_dialogs.hpp"
#include "support/harness/command_harness.hpp"
#include "support/harness/window_display.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class NoOpener final : public Opener {
 public:
  Status open_url(std::string_view) override { return {}; }
  Status open_path(const fs::path&) override { return {}; }
};

constexpr std::size_t kBigExport = 5 << 20;

// Exports a few MB, an empty file and part of a buffer through the save dialog (each array's buffer still
// transferable afterwards: sending it must not pin the page's memory), tries a second write without asking
// again, and posts two calls of its own naming handles the host never gave (with the invoke key it saw
// pass). Writes as the front end's export wrapper does: the bytes first, and the list of numbers only after
// the bridge refused them unsent. Counts the calls that named streamed bytes, those that carried a list of
// numbers and the refusals. Reports one line.
constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  const handler = window.webkit.messageHandlers.tovik;
  const post = handler.postMessage.bind(handler);
  let streamed = 0, lists = 0, refused = 0, key = "";
  handler.postMessage = (body) => {
    key = body.key;
    if (typeof body.streamed === "string") ++streamed;
    if (Array.isArray(body.payload && body.payload.args && body.payload.args.bytes)) ++lists;
    return post(body);
  };
  const make = (size, seed) => {
    const b = new Uint8Array(size);
    for (let i = 0; i < size; ++i) b[i] = (i * 131 + seed) & 255;
    return b;
  };
  const failure = (e) => (e && typeof e === "object" ? e.kind : String(e));
  const write = (args) => ipc.invoke("slides_export_write", { args }).catch((e) => {
    if (e !== "@NOT_STREAMED@") throw e;
    ++refused;
    return ipc.invoke("slides_export_write", { args: { ...args, bytes: Array.from(args.bytes) } });
  });
  const sent = (bytes) => {
    try {
      structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
      return "ok";
    } catch (e) {
      return String(e && e.message);
    }
  };
  const out = [];
  const big = await ipc.invoke("plugin:dialog|save", { options: { defaultPath: "deck.pptx" } });
  const bigBytes = make(@SIZE@, 3);
  await write({ path: big, bytes: bigBytes });
  out.push("big:" + sent(bigBytes));
  try {
    await write({ path: big, bytes: make(10, 1) });
    out.push("again:ok");
  } catch (e) {
    out.push("again:" + failure(e));
  }
  const empty = await ipc.invoke("plugin:dialog|save", { options: { defaultPath: "empty.md" } });
  await write({ path: empty, bytes: new Uint8Array(0) });
  out.push("empty:ok");
  // A view onto part of a larger buffer sends its own bytes only.
  const part = await ipc.invoke("plugin:dialog|save", { options: { defaultPath: "part.bin" } });
  const partBytes = make(70000, 9).subarray(1000, 61000);
  await write({ path: part, bytes: partBytes });
  out.push("part:" + sent(partBytes));
  if (@OVER_CAP@) {
    // One byte over the cap: refused with the command's message, the bytes never sent.
    try {
      await write({ path: big, bytes: new Uint8Array(268435457) });
      out.push("over:ok");
    } catch (e) {
      out.push("over:" + (e && e.message));
    }
  }
  out.push("taken:" + (typeof window.__TOVIK_SEND_BYTES__));
  for (const forged of ["0".repeat(64), 42]) {
    const body = { key, page: "forger", cmd: "slides_export_write", payload: { args: { path: big } }, streamed: forged };
    const reply = JSON.parse(await post(body));
    out.push("forged:" + (reply.ok ? "ok" : reply.error));
  }
  out.push(`streamed:${streamed} lists:${lists} refused:${refused}`);
  await ipc.invoke("done", { result: out.join(" ") });
})().catch((e) => window.__TOVIK_IPC__.invoke("done", { result: "error " + String(e && e.message || e) }));
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class PageUploadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window_display_available()) GTEST_SKIP() << "needs an X display";
    register_slides_commands(harness_.registry);
  }

  // Runs the page above in a real window whose export calls reach the real command; answers its report.
  std::string run_page(const fs::path& extensions_dir, std::size_t size, bool over_cap) {
    const fs::path scratch = harness_.root() / "webview";
    WindowHostOptions options;
    options.data_dir = scratch / "data";
    options.cache_dir = scratch / "cache";
    options.web_extensions_dir = extensions_dir;
    FakeDialogs dialogs;
    dialogs.save_answers = {big_.string(), empty_.string(), part_.string()};
    NoOpener opener;
    std::string script = kPageScript;
    replace_all(script, "@SIZE@", std::to_string(size));
    replace_all(script, "@OVER_CAP@", over_cap ? "true" : "false");
    replace_all(script, "@NOT_STREAMED@", kBytesNotStreamedText);
    options.extra_page_script = script;
    WindowHost host(options, dialogs, opener);
    std::string result = "timed out";
    host.bridge().set_dispatch([&](std::string name, Json payload, BridgeReply reply) {
      if (name == "slides_export_write") {
        auto written = harness_.call(name, payload["args"]);
        if (written) return reply(true, *written);
        const std::string text = command_error_text(written);
        return reply(false, Json{{"kind", text.substr(0, text.find(':'))}, {"message", text}});
      }
      if (name == "done") {
        result = payload["result"].get<std::string>();
        gtk_main_quit();
      }
      reply(true, Json());
    });
    g_timeout_add_seconds(
        120,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    host.run();
    g_source_remove_by_user_data(nullptr);
    return result;
  }

  CommandHarness harness_;
  const fs::path big_ = harness_.root() / "exports" / "new" / "deck.pptx";
  const fs::path empty_ = harness_.root() / "exports" / "empty.md";
  const fs::path part_ = harness_.root() / "exports" / "part.bin";
};

std::string expected_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) & 255);
  return out;
}

void expect_file(const fs::path& path, const std::string& want) {
  auto got = read_file_bytes(path);
  ASSERT_TRUE(got.has_value()) << path;
  ASSERT_EQ(got->size(), want.size());
  EXPECT_TRUE(*got == want) << "the written file differs from the page's bytes";
}

// The page's report before and after the over-cap export (tried only where the bytes are streamed).
constexpr std::string_view kWrites = "big:ok again:invalid path empty:ok part:ok";
constexpr std::string_view kRefusals =
    "taken:undefined forged:the streamed export bytes are no longer available forged:malformed call";

TEST_F(PageUploadWindowTest, TheExtensionStreamsAnExportToTheCommand) {
  const fs::path extensions = TOVIK_WEB_EXTENSIONS_DIR;
  ASSERT_TRUE(PageBytesSender::extension_present(extensions)) << extensions;
  EXPECT_EQ(run_page(extensions, kBigExport, true),
            std::string(kWrites) + " over:export payload too large (268435457 bytes; max 268435456) " +
                std::string(kRefusals) + " streamed:5 lists:0 refused:0");
  expect_file(big_, expected_bytes(kBigExport, 3));
  expect_file(empty_, "");
  expect_file(part_, expected_bytes(70000, 9).substr(1000, 60000));
}

TEST_F(PageUploadWindowTest, WithoutTheExtensionTheBridgeRefusesTheBytesAndTheListFollows) {
  const fs::path none = harness_.root() / "no-extensions";
  fs::create_directories(none);
  EXPECT_EQ(run_page(none, 200'000, false),
            std::string(kWrites) + " " + std::string(kRefusals) + " streamed:0 lists:4 refused:4");
  expect_file(big_, expected_bytes(200'000, 3));
  expect_file(empty_, "");
  expect_file(part_, expected_bytes(70000, 9).substr(1000, 60000));
}

}  // namespace
}  // namespace tovik
