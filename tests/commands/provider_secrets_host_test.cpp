// A planted key and a provider that repeats everything it is sent in its error replies and streamed
// errors: driven through the real veldaquist-host (provider test, model lists, workspace creation and
// indexing, questions, podcast and slide generation), no part of the key turns up in a reply, an event,
// a log line or any file the host wrote (the index databases included).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/redact.hpp"
#include "support/echo_provider_server.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Quote, backslash, slash and plus make the escaped and encoded forms differ from the key as written.
constexpr std::string_view kKey = "sk-PLANTEDabcdef0123456789/+\"\\ZYXWVUTSRQ9876543210";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Stretches that show part of the key however the echo encoded it: kMinPartial bytes of its letters and
// digits (which the partial escapes keep as they are; any letter case), six bytes of it escaped byte by
// byte, and the base64 of it wherever it stands in the groups of three.
std::vector<std::string> leak_windows() {
  std::vector<std::string> windows;
  const auto add_windows = [&](std::string_view run, std::size_t width) {
    for (std::size_t i = 0; i + width <= run.size(); ++i) windows.emplace_back(run.substr(i, width));
  };
  for (const std::string_view run : {kKey.substr(3, 23), kKey.substr(31)}) {
    add_windows(lower(run), SecretRedactor::kMinPartial);
  }
  const std::string_view digits = kKey.substr(10, 16);  // "abcdef0123456789"
  std::string percent, json, html;
  for (const char c : digits) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    percent += std::string("%") + hex;
    json += std::string("\\u00") + hex;
    html += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
  }
  add_windows(percent, 18);
  add_windows(json, 36);
  add_windows(lower(html), 6 * 5);
  for (const std::string_view before : {"", "x", "xx"}) {
    const std::string encoded = base64_encoded(std::string(before) + std::string(kKey));
    add_windows(lower(std::string_view(encoded).substr(4, encoded.size() - 8)), SecretRedactor::kMinPartial);
  }
  return windows;
}

// The first such stretch in `text`; empty when there is none.
std::string leaked_part(std::string_view text) {
  static const std::vector<std::string> windows = leak_windows();
  const std::string folded = lower(text);
  for (const std::string& window : windows) {
    if (folded.find(window) != std::string::npos) return window;
  }
  return {};
}

// The host runs in a D-Bus session of its own with its own unlocked keyring, so the planted key never
// reaches the keyring other suites share.
constexpr std::string_view kOwnKeyring =
    "printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\"";

class ProviderSecretsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_doc("report.md", "# Report\n\nCosts fell by a third in the last year.\n");
    home_.write_doc("notes.txt", "The team plans a second study of harbour cranes.\n");
    Settings settings = settings_default();
    settings.providers.openai_compat.base_url = echo_.url() + "/v1";
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.providers.openai_compat.embed_model = "compat-embed";
    settings.providers.anthropic.base_url = echo_.url() + "/v1";
    settings.providers.gemini.base_url = echo_.url() + "/v1beta";
    settings.active_chat_provider = "openai_compat";
    settings.active_embed_provider = "openai_compat";
    settings.onboarded = true;
    ASSERT_TRUE(home_.write_settings(settings));
    const fs::path root = home_.root();
    host_ = HostProcess::start("/usr/bin/dbus-run-session",
                               {"--", "/bin/sh", "-c", std::string(kOwnKeyring), TOVIK_HOST_PROGRAM},
                               {"XDG_CONFIG_HOME=" + (root / "xdg").string(), "HOME=" + root.string(),
                                "XDG_DATA_HOME=" + (root / "data").string(),
                                "XDG_CACHE_HOME=" + (root / "cache").string(), "TOVIK_LOG=debug"},
                               (root / "stderr.log").string());
    ASSERT_NE(host_, nullptr);
  }

  // Calls with an argument record and keeps the reply for the final search.
  Json call(std::string_view cmd, Json args) {
    Json reply = call_with_args(*host_, cmd, std::move(args));
    replies_.push_back(reply);
    return reply;
  }
  // The next event `name` after position `from`; fails the test when it never comes.
  Json event_after(std::string_view name, std::size_t from) {
    Json event = host_->wait_for_event(name, from);
    EXPECT_FALSE(event.is_null()) << "no " << name;
    return event;
  }
  std::string start_workspace(std::string_view name, Json options, bool expect_ok = true) {
    Json record = {{"name", name}, {"sources", {{{"kind", "folder"}, {"path", home_.docs().string()}}}}};
    for (auto& [key, value] : options.items()) record[key] = value;
    Json created = call("create_workspace", record);
    EXPECT_EQ(created["ok"], expect_ok) << to_json_text(created);
    if (!expect_ok || created["ok"] != true) return {};
    return created["result"]["workspace"]["id"];
  }

  EchoProviderServer echo_;
  HostHome home_;
  std::vector<Json> replies_;
  std::unique_ptr<HostProcess> host_;  // last: the host ends before the server and the folder go
};

TEST_F(ProviderSecretsHostTest, AnEchoedKeyReachesNoReplyEventLogOrFile) {
  for (std::string_view provider : {"openai_compat", "anthropic", "gemini"}) {
    ASSERT_EQ(call("set_api_key", {{"provider", provider}, {"key", kKey}})["ok"], true);
  }

  // Provider tests and model lists report the refusal, with the echo but without the key.
  const std::pair<std::string_view, std::string_view> tests[] = {
      {"openai_compat", "chat"}, {"openai_compat", "embed"}, {"anthropic", "chat"},
      {"gemini", "chat"},        {"gemini", "embed"},
  };
  for (const auto& [provider, mode] : tests) {
    SCOPED_TRACE(std::string(provider) + " " + std::string(mode));
    Json tested = call("test_provider", {{"provider", provider}, {"mode", mode}});
    ASSERT_EQ(tested["ok"], true) << to_json_text(tested);
    EXPECT_EQ(tested["result"]["ok"], false);
    // A ping reports its status alone; an embedding call reports the body with the echo.
    if (mode == "embed") {
      EXPECT_NE(tested["result"]["error"].get<std::string>().find("<redacted>"), std::string::npos)
          << to_json_text(tested);
    }
  }
  for (std::string_view provider : {"openai_compat", "anthropic", "gemini"}) {
    SCOPED_TRACE(provider);
    Json listed = call("list_provider_models", {{"provider", provider}});
    EXPECT_EQ(listed["ok"], false) << to_json_text(listed);
  }

  // Creating a workspace probes the embedding dimension: refused, with the echo.
  start_workspace("Refused", {{"embedding_provider", "openai_compat"}}, false);

  // A workspace made while embeddings answer, indexed while they are refused: every file fails, and
  // its error is stored in the index database and sent as an event.
  echo_.set_embeddings_ok(true);
  const std::string embedded = start_workspace("Embedded", {{"embedding_provider", "openai_compat"}});
  ASSERT_FALSE(embedded.empty());
  echo_.set_embeddings_ok(false);
  std::size_t mark = host_->events().size();
  Json indexed = call("index_workspace", {{"id", embedded}});
  ASSERT_EQ(indexed["ok"], true) << to_json_text(indexed);
  EXPECT_EQ(indexed["result"]["errors"], 2) << to_json_text(indexed);
  event_after("indexing:file_error", mark);
  event_after("indexing:complete", mark);

  // A question over it fails at the question's embedding.
  mark = host_->events().size();
  ASSERT_EQ(call("ask", {{"workspace_id", embedded}, {"question", "What fell?"}})["ok"], true);
  event_after("chat:error", mark);

  // A workspace of whole texts (no embeddings): questions fail with a 401 and with a streamed error.
  const std::string full = start_workspace("Full", {{"retrieval_mode", "full_context"}});
  ASSERT_FALSE(full.empty());
  mark = host_->events().size();
  ASSERT_EQ(call("index_workspace", {{"id", full}})["ok"], true);
  event_after("indexing:complete", mark);
  for (int i = 0; i < 2; ++i) {
    mark = host_->events().size();
    ASSERT_EQ(call("ask", {{"workspace_id", full}, {"question", "What fell?"}})["ok"], true);
    Json failed = event_after("chat:error", mark);
    EXPECT_NE(failed["payload"]["error"].get<std::string>().find("<redacted>"), std::string::npos)
        << to_json_text(failed);
  }
  mark = host_->events().size();
  ASSERT_EQ(call("generate_podcast", {{"workspace_id", full}})["ok"], true);
  event_after("podcast:error", mark);
  mark = host_->events().size();
  ASSERT_EQ(call("slides_generate", {{"workspace_id", full}})["ok"], true);
  event_after("slides:error", mark);

  const std::vector<Json> events = host_->events();
  EXPECT_EQ(host_->finish(), 0);
  EXPECT_GT(echo_.requests(), 15u);

  for (const Json& reply : replies_) EXPECT_EQ(leaked_part(to_json_text(reply)), "") << to_json_text(reply);
  for (const Json& event : events) EXPECT_EQ(leaked_part(to_json_text(event)), "") << to_json_text(event);
  // Every file below the home folder: the log (debug level and up), the settings, the registry, both
  // index databases with their journals, podcast and deck files.
  std::size_t files = 0;
  for (const auto& [path, bytes] : files_below(home_.root())) {
    ++files;
    EXPECT_EQ(leaked_part(bytes), "") << path;
  }
  EXPECT_GT(files, 5u);
  EXPECT_NE(read_text(home_.root() / "stderr.log").find("<redacted>"), std::string::npos);
}

}  // namespace
}  // namespace tovik
