// The settings commands through the real veldaquist-host: the headless host reads accelerators exactly as
// the window does, so a script sees the same refusal, and a refused accelerator is neither stored nor
// loses the one that works.
#include <gtest/gtest.h>

#include "settings/file.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

TEST(SettingsHostTest, AnAcceleratorThatDoesNotParseIsRefusedAndNothingIsStored) {
  HostHome home;
  Settings settings = settings_default();
  settings.quick_ask_hotkey = "Ctrl+Alt+K";
  auto host = home.start(TOVIK_HOST_PROGRAM, settings);
  ASSERT_NE(host, nullptr);
  const std::string before = read_text(home.config() / "config.json");
  struct Case {
    std::string_view cmd;
    Json args;
    std::string_view want;
  };
  const Case cases[] = {
      {"update_settings",
       {{"patch", {{"quick_ask_hotkey", "Ctrl+Shift"}}}},
       "invalid shortcut 'Ctrl+Shift': Invalid hotkey format"},
      {"update_settings",
       {{"patch", {{"quick_ask_hotkey", "Ctrl++K"}, {"rag", {{"top_k", 2}}}}}},
       "invalid shortcut 'Ctrl++K': Found empty token while parsing hotkey: Ctrl++K"},
      {"update_settings",
       {{"patch", {{"quick_ask_hotkey", "Ctrl+Nokey"}}}},
       "invalid shortcut 'Ctrl+Nokey': "},
      {"update_quick_ask_hotkey",
       {{"hotkey", "Shift+K+Ctrl"}},
       "invalid shortcut 'Shift+K+Ctrl': Invalid hotkey format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + to_json_text(c.args));
    Json reply = call_with_args(*host, c.cmd, c.args);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    EXPECT_EQ(reply["error"]["kind"], "other") << to_json_text(reply);
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(c.want)) << to_json_text(reply);
  }
  EXPECT_EQ(read_text(home.config() / "config.json"), before);
  Json got = host->call("get_settings", Json::object());
  EXPECT_EQ(got["result"]["settings"]["quick_ask_hotkey"], "Ctrl+Alt+K") << to_json_text(got);
  EXPECT_EQ(got["result"]["settings"]["rag"]["top_k"], settings.rag.top_k);

  // A valid one is taken and stored.
  Json changed = call_with_args(*host, "update_settings", {{"patch", {{"quick_ask_hotkey", "alt + f9"}}}});
  ASSERT_EQ(changed["ok"], true) << to_json_text(changed);
  EXPECT_EQ(changed["result"]["quick_ask_hotkey"], "alt + f9");
  EXPECT_EQ(host->finish(), 0);
  auto loaded = load_settings(home.config());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->quick_ask_hotkey, "alt + f9");
}

}  // namespace
}  // namespace tovik
