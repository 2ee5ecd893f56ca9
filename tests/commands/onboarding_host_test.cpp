// The onboarding and update commands through the real veldaquist-host: the probe against loopback fake
// provider servers (and refused ports), the choice written to "config.json", and the updater of a build
// packaged without endpoints.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "settings/file.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Asks for a fresh unused loopback port on each call, so a connection there is refused at once
// instead of hanging, as long as nothing else takes the port before the probe runs.
std::string refused_url() {
  return "http://127.0.0.1:" + std::to_string(unused_loopback_port());
}

class OnboardingHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config());
    // Nothing answers unless a test points a provider at a fake server.
    settings_ = settings_default();
    // Replacing the default address keeps a server that happens to run on the developer's machine
    // from answering the probe and changing the results.
    settings_.providers.ollama.base_url = refused_url();
  }
  // The ASSERT leaves only this helper, not the calling test, so the tests that start a host in a
  // loop check host_ again before using it.
  void start_host() {
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings_);
    ASSERT_NE(host_, nullptr);
  }
  fs::path config() const { return home_.config(); }

  HostHome home_;
  // Handed over in start_host(), so a test has to make its changes before that call; the host is a
  // separate process and does not see later edits.
  Settings settings_;
  std::unique_ptr<HostProcess> host_;  // after the home: the host ends before its folder goes
};

// Both commands meet the same missing endpoints but report them differently: the check succeeds
// and carries the message inside its result, while the install fails with an error object. A
// frontend has to handle both shapes.
TEST_F(OnboardingHostTest, UpdaterOfTheShippedBuildIsUnavailable) {
  start_host();
  Json check = host_->call("check_for_updates", Json::object());
  ASSERT_EQ(check["ok"], true) << to_json_text(check);
  // Comparing the serialised text pins the field order and the explicit nulls too, so adding,
  // renaming or moving a field breaks this test.
  EXPECT_EQ(to_json_text(check["result"]),
            R"({"available":false,"current_version":"0.1.0","new_version":null,"notes":null,)"
            R"("error":"updater unavailable: Updater does not have any endpoints set."})");

  Json install = host_->call("install_update", Json::object());
  ASSERT_EQ(install["ok"], false) << to_json_text(install);
  EXPECT_EQ(to_json_text(install["error"]),
            R"({"kind":"other","message":"updater unavailable: Updater does not have any endpoints set."})");
}

TEST_F(OnboardingHostTest, ProbeWithNothingConfiguredReportsEveryProviderUnreachable) {
  start_host();
  // The steady clock is not moved by system time changes, so the recorded duration cannot jump or
  // go negative.
  const auto started = std::chrono::steady_clock::now();
  Json probe = host_->call("probe_environment", Json::object());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Figure for the notes; the time limit itself is watched in bench/, not here.
  RecordProperty("probe_ms", std::to_string(elapsed.count()));
  ASSERT_EQ(probe["ok"], true) << to_json_text(probe);
  const Json& report = probe["result"];

  // No key is stored and no server answers, so nothing is ready and both recommendations must be
  // null rather than an empty name.
  EXPECT_EQ(report["any_chat_ready"], false);
  EXPECT_EQ(report["any_embed_ready"], false);
  EXPECT_TRUE(report["recommended_chat"].is_null());
  EXPECT_TRUE(report["recommended_embed"].is_null());
  // Eleven is the nine key-based providers of the loop below plus ollama and openai_compat; a new
  // provider changes this count and needs a check of its own.
  ASSERT_EQ(report["providers"].size(), 11u) << to_json_text(report);

  for (const char* name :
       {"openai", "anthropic", "gemini", "mistral", "cohere", "deepseek", "xai", "groq", "openrouter"}) {
    SCOPED_TRACE(name);
    // The whole entry is compared as text. For "openai" it must read
    // {"id":"openai","configured":true,"key_present":false,"reachable":false,"error":"api key not
    // set"}, so a missing key is reported as such and not as a connection failure.
    EXPECT_EQ(to_json_text(report["providers"][name]),
              std::string(R"({"id":")") + name +
                  R"(","configured":true,"key_present":false,"reachable":false,"error":"api key not set"})");
  }
  const Json& ollama = report["providers"]["ollama"];
  EXPECT_EQ(ollama["configured"], true);
  // For ollama, key_present is true although no key was stored, whereas openai_compat reports
  // false in the next test even when it is reachable. Code that reads this flag cannot take it to
  // mean a stored key.
  EXPECT_EQ(ollama["key_present"], true);
  EXPECT_EQ(ollama["reachable"], false);
  ASSERT_TRUE(ollama["error"].is_string()) << to_json_text(ollama);
  // The wording of a connection failure can differ between platforms, so the test asks only for
  // some text.
  EXPECT_FALSE(ollama["error"].get<std::string>().empty());
  // This test gives openai_compat no address, and it is the one provider here reported as not
  // configured; the entry is still present and still explains itself in "error".
  const Json& compat = report["providers"]["openai_compat"];
  EXPECT_EQ(compat["configured"], false) << to_json_text(compat);
  EXPECT_EQ(compat["reachable"], false);
  EXPECT_TRUE(compat["error"].is_string());
}

// Which local servers answer decides the recommendations; openai_compat needs no key.
TEST_F(OnboardingHostTest, ProbeRecommendsFromTheReachableKeylessProviders) {
  // One combination of running servers and the provider expected for chat and for embedding.
  struct Case {
    const char* label;
    bool ollama_up;
    bool compat_up;
    const char* chat;   // nullptr: null
    const char* embed;  // nullptr: null
  };
  // The third row settles the order of preference: with both servers up, ollama is expected for
  // chat and embedding. In the last row openai_compat has an address but nothing listens there, so
  // being configured is not enough to be recommended.
  const Case cases[] = {
      {"only openai_compat", false, true, "openai_compat", "openai_compat"},
      {"only ollama", true, false, "ollama", "ollama"},
      {"both", true, true, "ollama", "ollama"},
      {"compat server down", false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both servers are created inside the loop, so every row gets its own request log and the
    // count of one request below is not disturbed by earlier rows.
    FakeHttpServer ollama;
    FakeHttpServer compat;
    ollama.on("GET", "/api/version", FakeReply::json(200, fake::ollama_version()));
    compat.on("GET", "/models", FakeReply::json(200, fake::openai_models({"compat-chat"})));
    // The fake servers run in every row; a provider counts as down because its address leads to a
    // refused port instead.
    settings_.providers.ollama.base_url = c.ollama_up ? ollama.url() : refused_url();
    settings_.providers.openai_compat.base_url = c.compat_up ? compat.url() : refused_url();
    settings_.providers.openai_compat.chat_model = "compat-chat";
    start_host();
    // A failed start has already been reported inside start_host(); returning here avoids calling
    // through a null pointer.
    if (!host_) return;

    Json probe = host_->call("probe_environment", Json::object());
    ASSERT_EQ(probe["ok"], true) << to_json_text(probe);
    const Json& report = probe["result"];
    // One flag serves for chat and embedding because in each row the two names are either both set
    // or both null. A row with just one of them would need two flags.
    const bool any = c.chat != nullptr;
    EXPECT_EQ(report["any_chat_ready"], any) << to_json_text(report);
    EXPECT_EQ(report["any_embed_ready"], any);
    // The null case is chosen before a Json is built, because making a JSON string from a null
    // char pointer is undefined behaviour.
    EXPECT_EQ(report["recommended_chat"], c.chat ? Json(c.chat) : Json(nullptr));
    EXPECT_EQ(report["recommended_embed"], c.embed ? Json(c.embed) : Json(nullptr));

    const Json& entry = report["providers"]["openai_compat"];
    // Holds in the rows where the server is down as well: configured follows from the settings,
    // reachable from the probe.
    EXPECT_EQ(entry["configured"], true);
    EXPECT_EQ(entry["key_present"], false);
    EXPECT_EQ(entry["reachable"], c.compat_up) << to_json_text(entry);
    EXPECT_EQ(report["providers"]["ollama"]["reachable"], c.ollama_up);
    if (c.compat_up) {
      const auto seen = compat.requests();
      // Exactly one request shows that the probe asks once, without a retry, and that starting the
      // host did not contact the provider by itself.
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].path, "/models");
      EXPECT_FALSE(seen[0].header("authorization").has_value()) << "no key, so no credential header";
    }
    // host_ outlives the loop body but the fake servers do not, so the host is ended here, before
    // they go and before the next row starts another one on the same home folder.
    host_.reset();
  }
}

TEST_F(OnboardingHostTest, CompleteOnboardingWritesTheChoiceToConfigJson) {
  start_host();
  // Read after the start, so a write made by the host while starting would not be mistaken for a
  // change caused by the refused calls.
  const std::string before = read_text(config() / "config.json");

  // Bad argument records change nothing.
  const Json bad[] = {Json{{"chat_provider", "openai"}},
                      Json{{"chat_provider", "openai"}, {"embed_provider", 3}}, Json::object()};
  // The three records lack embed_provider, give it a number, and lack both fields.
  for (const Json& args : bad) {
    SCOPED_TRACE(to_json_text(args));
    Json reply = host_->call("complete_onboarding", Json{{"args", args}});
    EXPECT_EQ(reply["ok"], false) << to_json_text(reply);
    // Unreadable arguments come back as a plain string, unlike the {"kind","message"} object that
    // a failing command such as install_update returns.
    EXPECT_TRUE(reply["error"].is_string()) << to_json_text(reply);
    EXPECT_EQ(read_text(config() / "config.json"), before);
  }

  Json done = host_->call("complete_onboarding",
                          Json{{"args", {{"chat_provider", "anthropic"}, {"embed_provider", "ollama"}}}});
  ASSERT_EQ(done["ok"], true) << to_json_text(done);
  EXPECT_TRUE(done["result"].is_null());

  // The host is still running here, so the file must already be complete when the reply arrives
  // and not just after a clean exit.
  auto file = parse_json_strict(read_text(config() / "config.json"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)["active_chat_provider"], "anthropic");
  EXPECT_EQ((*file)["active_embed_provider"], "ollama");
  EXPECT_EQ((*file)["onboarded"], true);

  // The running host answers with the new settings, and so does the next start.
  Json got = host_->call("get_settings", Json::object());
  ASSERT_EQ(got["ok"], true) << to_json_text(got);
  EXPECT_EQ(got["result"]["settings"]["onboarded"], true);
  EXPECT_EQ(got["result"]["settings"]["active_chat_provider"], "anthropic");
  // Ending the host first means the load below depends only on what reached the disk, as the next
  // start would.
  EXPECT_EQ(host_->finish(), 0);
  auto loaded = load_settings(config());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->onboarded);
  EXPECT_EQ(loaded->active_chat_provider, "anthropic");
  EXPECT_EQ(loaded->active_embed_provider, "ollama");
  // The rest of the record is kept.
  EXPECT_EQ(loaded->providers.ollama.base_url, settings_.providers.ollama.base_url);
}

// "onboarded" reaches the telemetry log only when telemetry is on.
TEST_F(OnboardingHostTest, CompleteOnboardingRecordsTelemetryOnlyWhenEnabled) {
  // Each pass starts its own host, because the telemetry setting is handed over at the start.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "telemetry on" : "telemetry off");
    // Clears the log so that an event from another pass cannot count for this one; fs::remove
    // returns false without an error when the file does not exist.
    fs::remove(config() / "telemetry.jsonl");
    settings_.telemetry_enabled = enabled;
    start_host();
    if (!host_) return;
    Json done = host_->call("complete_onboarding",
                            Json{{"args", {{"chat_provider", "openai"}, {"embed_provider", "openai"}}}});
    ASSERT_EQ(done["ok"], true) << to_json_text(done);
    // The host is finished before the log is read, so nothing is still being written, and before
    // the next pass puts a new host in host_.
    EXPECT_EQ(host_->finish(), 0);
    const std::string log = read_text(config() / "telemetry.jsonl");
    // One comparison covers both passes: the event must be found when telemetry is on and must be
    // absent when it is off.
    EXPECT_EQ(log.find("\"kind\":\"onboarded\"") != std::string::npos, enabled) << log;
  }
}

// complete_onboarding and update_settings share one writer: run side by side, neither loses the other's
// change.
TEST_F(OnboardingHostTest, CompleteOnboardingAndSettingsUpdateDoNotLoseEachOthersChange) {
  start_host();
  std::vector<std::pair<std::string, Json>> calls;
  // Eight pairs of calls, with top_k running from 20 to 27, give a read-then-write race many
  // chances to drop a change; with the closing patch there are 17 calls.
  for (int i = 0; i < 8; ++i) {
    calls.push_back({"update_settings", Json{{"args", {{"patch", {{"rag", {{"top_k", 20 + i}}}}}}}}});
    calls.push_back({"complete_onboarding",
                     Json{{"args", {{"chat_provider", "anthropic"}, {"embed_provider", "ollama"}}}}});
  }
  calls.push_back({"update_settings", Json{{"args", {{"patch", {{"rag", {{"top_k", 5}}}}}}}}});
  // Success of every call is checked first: a lost change must show up in the final state below,
  // not as a refused call.
  for (const Json& reply : host_->call_all(calls)) EXPECT_EQ(reply["ok"], true) << to_json_text(reply);
  // The last patch was sent after the last onboarding, but the host may run them in any order: whatever
  // the order, both kinds of change must be in the file and in memory.
  auto loaded = load_settings(config());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->onboarded);
  EXPECT_EQ(loaded->active_chat_provider, "anthropic");
  // Any of the nine patches may be the last to run, so the test asks only that the default is
  // gone. This works as long as the default top_k is neither 5 nor between 20 and 27.
  EXPECT_NE(loaded->rag.top_k, settings_default().rag.top_k);
  Json got = host_->call("get_settings", Json::object());
  EXPECT_EQ(got["result"]["settings"]["onboarded"], true);
  // The winning value is unknown, but memory and file must agree on it.
  EXPECT_EQ(got["result"]["settings"]["rag"]["top_k"], loaded->rag.top_k);
}

// A name outside the eleven providers is refused as an argument by every command that would save it,
// and nothing is written: the settings file stays as it was and no key is stored.
TEST_F(OnboardingHostTest, UnknownProviderNamesAreRefusedAndNothingIsSaved) {
  start_host();
  const std::string before = read_text(config() / "config.json");
  // want is a part of the expected error text, so a row can pin the full prefix with the command
  // name or just the refused variant.
  struct Case {
    std::string_view cmd;
    Json args;
    std::string_view want;
  };
  // The rows cover three commands that save a provider name. The first also has an unknown field
  // "x", yet the error must be about the provider; the fourth pairs a bad name with a valid
  // "onboarded", and the whole patch must be refused.
  const Case cases[] = {
      {"complete_onboarding",
       {{"chat_provider", "nonesuch"}, {"embed_provider", "ollama"}, {"x", 1}},
       "invalid args `args` for command `complete_onboarding`: unknown variant `nonesuch`"},
      {"complete_onboarding",
       {{"chat_provider", "openai"}, {"embed_provider", "../../../../etc/passwd"}},
       "unknown variant `../../../../etc/passwd`"},
      {"update_settings",
       {{"patch", {{"active_embed_provider", ""}}}},
       "invalid args `args` for command `update_settings`: unknown variant ``"},
      {"update_settings",
       {{"patch", {{"active_chat_provider", "zz"}, {"onboarded", true}}}},
       "unknown variant `zz`"},
      {"set_api_key",
       {{"provider", "zz"}, {"key", "sk-1"}},
       "invalid args `args` for command `set_api_key`: unknown variant `zz`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + to_json_text(c.args));
    Json reply = host_->call(c.cmd, Json{{"args", c.args}});
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
    EXPECT_NE(reply["error"].get<std::string>().find(c.want), std::string::npos) << to_json_text(reply);
  }
  // Compared once after all the rows, so a write by any of the refused commands shows here.
  EXPECT_EQ(read_text(config() / "config.json"), before);
  // Asking about an unknown provider is not refused but answered with false, which also shows that
  // the set_api_key row left no key under "zz".
  Json has = host_->call("has_api_key", Json{{"args", {{"provider", "zz"}}}});
  EXPECT_EQ(has["result"], false) << to_json_text(has);
  Json got = host_->call("get_settings", Json::object());
  // The file could be unchanged while memory was not; this catches a patch that was applied in
  // memory before its provider name was checked.
  EXPECT_EQ(got["result"]["settings"]["onboarded"], false) << to_json_text(got);
}

}  // namespace
}  // namespace tovik
