// Replies that come late reach the real window's page, whatever the page did meanwhile: a call held 0 to
// 60 s while the page calls nothing, or every 5 or 15 s, then the page idle 0 to 25 s before its next
// call. WebKit drops the context its script messages are made in a few seconds after the last message,
// so each row also checks that the message handler settled the page's message at once and only the
// reply itself waited. CI runs the rows marked quick; TOVIK_REPLY_DELAY_TABLE=full runs every row
// (tests/platform/host/reply_delay_table.sh, about 20 minutes). Needs an X display (skipped without).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/window_host.hpp"
#include "support/fake_dialogs.hpp"
#include "support/fake_opener.hpp"
#include "support/harness/window_display.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// For each case the page starts its ticker, makes the held call, stops the ticker once the reply is in,
// stays idle, calls once more and reports. `settled` is the longest time any message of the page took to
// settle its own promise (the handler's immediate answer), not the call's reply.
constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  const handler = window.webkit.messageHandlers.tovik;
  const post = handler.postMessage.bind(handler);
  let settled = 0;
  handler.postMessage = (body) => {
    const t0 = performance.now();
    const sent = post(body);
    sent.then(() => { settled = Math.max(settled, performance.now() - t0); }, () => {});
    return sent;
  };
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  for (const c of await ipc.invoke("table_cases")) {
    settled = 0;
    let ticks = 0;
    let stop = false;
    if (c.every > 0) {
      (async () => {
        for (;;) {
          await sleep(c.every * 1000);
          if (stop) return;
          await ipc.invoke("tick");
          ++ticks;
        }
      })();
    }
    const t0 = performance.now();
    const reply = await ipc.invoke("held", { ms: c.hold * 1000, token: c.name });
    const took = (performance.now() - t0) / 1000;
    stop = true;
    await sleep(c.idle * 1000);
    const after = await ipc.invoke("tick");
    await ipc.invoke("table_result", { name: c.name, token: reply.token, text: reply.text, took, ticks,
                                       after, settled: settled / 1000 });
  }
  await ipc.invoke("table_done");
})().catch((e) => window.__TOVIK_IPC__.invoke("table_done", { error: String((e && e.stack) || e) }));
)JS";

struct DelayCase {
  int hold = 0;   // seconds the host holds the call
  int every = 0;  // the page's other calls meanwhile, one every this many seconds (0: none)
  int idle = 0;   // seconds the page stays quiet after the reply before its next call
  bool quick = false;
  std::string name() const {
    return "hold " + std::to_string(hold) + " s, calls every " + std::to_string(every) + " s, idle " +
           std::to_string(idle) + " s";
  }
};

std::vector<DelayCase> table() {
  std::vector<DelayCase> cases;
  for (int hold : {0, 9, 11, 60})
    for (int every : {0, 5, 15})
      for (int idle : {0, 12, 25})
        cases.push_back({hold, every, idle, (hold == 0 || hold == 11) && every != 15 && idle != 25});
  return cases;
}

// Non-ASCII and long enough that the reply's string is not a short one an engine keeps inline.
std::string reply_text(const std::string& token) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Fjörð ✓ " + token + " ";
  return text;
}

struct Row {
  std::string token, text;
  double took = 0, settled = 0;
  int ticks = 0;
  std::string after;
};

TEST(ReplyDelayWindowTest, EveryLateReplyArrivesAndTheWindowStays) {
  if (!window_display_available()) GTEST_SKIP() << "needs an X display";
  const char* which = std::getenv("TOVIK_REPLY_DELAY_TABLE");
  const bool full = which != nullptr && std::string(which) == "full";
  std::vector<DelayCase> cases;
  for (const DelayCase& c : table())
    if (full || c.quick) cases.push_back(c);

  testing_support::TempFolder scratch;
  WindowHostOptions options;
  options.data_dir = scratch.path() / "data";
  options.cache_dir = scratch.path() / "cache";
  options.extra_page_script = kPageScript;
  FakeDialogs dialogs;
  FakeOpener opener;
  WindowHost host(options, dialogs, opener);
  std::map<std::string, Row> rows;
  std::string page_error;
  bool done = false;
  host.bridge().set_dispatch([&](std::string name, Json payload, BridgeReply reply) {
    if (name == "table_cases") {
      Json list = Json::array();
      for (const DelayCase& c : cases)
        list.push_back(Json{{"name", c.name()}, {"hold", c.hold}, {"every", c.every}, {"idle", c.idle}});
      return reply(true, list);
    }
    if (name == "held") {
      // Answered from the main loop once the hold is over, as a long command's answer is posted to it.
      auto* held = new std::pair<BridgeReply, std::string>(std::move(reply), payload.value("token", ""));
      g_timeout_add(
          payload.value("ms", 0u),
          +[](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<BridgeReply, std::string>> answer(
                static_cast<std::pair<BridgeReply, std::string>*>(data));
            answer->first(true, Json{{"token", answer->second}, {"text", reply_text(answer->second)}});
            return G_SOURCE_REMOVE;
          },
          held);
      return;
    }
    if (name == "tick") return reply(true, Json("tick"));
    if (name == "table_result") {
      Row row;
      row.token = payload.value("token", "");
      row.text = payload.value("text", "");
      row.took = payload.value("took", 0.0);
      row.settled = payload.value("settled", 0.0);
      row.ticks = payload.value("ticks", 0);
      row.after = payload.value("after", "");
      rows[payload.value("name", "")] = row;
      return reply(true, Json());
    }
    if (name == "table_done") {
      page_error = payload.value("error", "");
      done = true;
      gtk_main_quit();
    }
    reply(true, Json());
  });
  int limit = 120;
  for (const DelayCase& c : cases) limit += c.hold + c.idle + 5;
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(limit),
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  host.run();
  if (done) g_source_remove(timer);
  ASSERT_TRUE(done) << "the page did not finish the table in " << limit << " s";
  EXPECT_EQ(page_error, "");
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name());
    auto it = rows.find(c.name());
    ASSERT_NE(it, rows.end()) << "no reply";
    const Row& row = it->second;
    EXPECT_EQ(row.token, c.name());
    EXPECT_EQ(row.text, reply_text(c.name()));
    EXPECT_GE(row.took, c.hold - 0.5);
    EXPECT_EQ(row.after, "tick");
    if (c.every > 0 && c.hold >= 2 * c.every) {
      EXPECT_GE(row.ticks, c.hold / c.every - 1);
    }
    // The page's messages were settled by the handler itself, never held with the call.
    EXPECT_LT(row.settled, 5.0);
  }
}

}  // namespace
}  // namespace tovik
