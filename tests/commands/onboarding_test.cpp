// The onboarding commands through the command harness, with the in-memory secret store: argument reading, the
// probe's JSON answer and the completion's file.
#include "commands/onboarding.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.hpp"
#include "settings/file.hpp"
#include "support/fake_http_server.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Runs the commands inside the test process, so the tests can look straight at the settings
// snapshot and the telemetry in h_.state as well as at the files.
class OnboardingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    // The unused port keeps the probe away from a real local server, so ollama is unreachable in
    // every run.
    settings.providers.ollama.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
    h_.use_settings(settings);
    // The log lies in the same folder as config.json, and the tests read it back through
    // recent_events() to see what a completion recorded.
    h_.state.telemetry = std::make_shared<Telemetry>(dir_ / "telemetry.jsonl", true);
    register_onboarding_commands(h_.registry);
  }

  // The argument is passed bare, without the {"args": ...} wrapper of the host tests; commands
  // that take nothing get a JSON null.
  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }

  CommandHarness h_;
  // A reference into h_, so h_ must stay declared above it: members are initialised in the order
  // of their declaration.
  const fs::path& dir_ = h_.state.config_dir;
};

TEST_F(OnboardingCommandsTest, ProbeAnswersEveryProviderByName) {
  auto reply = call("probe_environment");
  ASSERT_TRUE(reply.has_value());
  const Json& report = *reply;
  ASSERT_EQ(report["providers"].size(), 11u);
  EXPECT_EQ(report["providers"]["openai"],
            Json::parse(R"({"id":"openai","configured":true,"key_present":false,"reachable":false,)"
                        R"("error":"api key not set"})"));
  EXPECT_EQ(report["providers"]["ollama"]["reachable"], false);
  EXPECT_TRUE(report["providers"]["ollama"]["error"].is_string());
  // Collecting the keys in iteration order pins both the set of top-level fields and their
  // sequence in the answer.
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"providers", "any_chat_ready", "any_embed_ready",
                                            "recommended_chat", "recommended_embed"}));
  EXPECT_TRUE(report["recommended_chat"].is_null());
  EXPECT_TRUE(report["recommended_embed"].is_null());
}

TEST_F(OnboardingCommandsTest, CompleteWritesBothProvidersAndOnboarded) {
  // The unknown field "extra" must be ignored and not make the call fail.
  auto reply = call("complete_onboarding",
                    Json{{"chat_provider", "anthropic"}, {"embed_provider", "ollama"}, {"extra", 1}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
  auto text = read_file_text(dir_ / "config.json");
  ASSERT_TRUE(text.has_value());
  auto saved = parse_json_strict(*text);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["active_chat_provider"], "anthropic");
  EXPECT_EQ((*saved)["active_embed_provider"], "ollama");
  EXPECT_EQ((*saved)["onboarded"], true);
  // The running state has to change together with the file, otherwise the new choice would take
  // effect only after a restart.
  EXPECT_TRUE(h_.state.settings->snapshot().onboarded);
  auto events = h_.state.telemetry->recent_events(10);
  ASSERT_TRUE(events.has_value());
  // One completion gives exactly one event, and its data is empty, so the chosen providers do not
  // end up in the telemetry log.
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->front().kind, "onboarded");
  EXPECT_EQ(events->front().data, std::nullopt);
}

TEST_F(OnboardingCommandsTest, CompleteRefusesArgumentsThatDoNotRead) {
  struct Case {
    Json arg;
    std::string want;
  };
  // A missing field, a number and an explicit null must each be refused, as must an argument that
  // is not an object at all. For the null the message need only name the field.
  const Case cases[] = {
      {Json{{"chat_provider", "openai"}}, "missing field `embed_provider`"},
      {Json{{"chat_provider", 3}, {"embed_provider", "openai"}}, "invalid type"},
      {Json{{"chat_provider", nullptr}, {"embed_provider", "openai"}}, "chat_provider"},
      {Json::array(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.arg));
    auto reply = call("complete_onboarding", c.arg);
    ASSERT_FALSE(reply.has_value());
    // Checked before std::get, which throws std::bad_variant_access when the variant holds another
    // error type.
    ASSERT_TRUE(std::holds_alternative<ArgError>(reply.error()));
    EXPECT_NE(std::get<ArgError>(reply.error()).message.find(c.want), std::string::npos)
        << std::get<ArgError>(reply.error()).message;
  }
  // The fixture sets its settings without creating this file, so its mere existence would mean
  // that a refused call had written something.
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  EXPECT_FALSE(h_.state.settings->snapshot().onboarded);
}

// A name outside the eleven providers would become the active one and make every question fail.
TEST_F(OnboardingCommandsTest, CompleteRefusesUnknownProviders) {
  // at names the field that the error must point to.
  struct Case {
    std::string_view chat;
    std::string_view embed;
    std::string_view at;
  };
  // Names are matched exactly: "Anthropic" fails on its capital letter and "ollama " on its
  // trailing space, so input is neither lowercased nor trimmed.
  const Case cases[] = {
      {"openai", "", "embed_provider"},
      {"openai", "zz", "embed_provider"},
      {"openai", "../../../../etc/passwd", "embed_provider"},
      {"Anthropic", "ollama", "chat_provider"},
      {"", "", "chat_provider"},
      {"ollama ", "ollama", "chat_provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chat) + " / " + std::string(c.embed));
    auto reply = call("complete_onboarding", Json{{"chat_provider", c.chat}, {"embed_provider", c.embed}});
    ASSERT_FALSE(reply.has_value());
    ASSERT_TRUE(std::holds_alternative<ArgError>(reply.error()));
    const std::string& message = std::get<ArgError>(reply.error()).message;
    EXPECT_TRUE(message.starts_with("unknown variant `")) << message;
    // For the name "zz" in the second field the message starts with "unknown variant `" and ends
    // with "at `embed_provider`"; the text between is left open.
    EXPECT_TRUE(message.ends_with("at `" + std::string(c.at) + "`")) << message;
  }
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  EXPECT_FALSE(h_.state.settings->snapshot().onboarded);
  auto events = h_.state.telemetry->recent_events(10);
  ASSERT_TRUE(events.has_value());
  // Refused completions must not be counted as onboarding either, although telemetry is recording
  // in this fixture.
  EXPECT_TRUE(events->empty());
}

}  // namespace
}  // namespace tovik
