// The provider commands through the command harness and a loopback OpenAI-compatible server.
#include "commands/provider_commands.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

// Calls the provider commands by name against a loopback server that plays both an
// OpenAI-compatible service and Ollama. A test registers the route it needs, calls a command, and
// compares the JSON reply or the kind of error: AppError for a provider that cannot be resolved,
// ArgError for arguments that cannot be read.
class ProviderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    // The compatible address carries `/v1` and the Ollama one is bare, which is why the routes
    // below are `/v1/models` and `/api/tags` on the same server.
    settings.providers.openai_compat = {server_.url() + "/v1", "emb", "chat"};
    settings.providers.ollama.base_url = server_.url();
    h_.use_settings(settings);
    register_provider_commands(h_.registry);
  }
  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }

  FakeHttpServer server_;
  CommandHarness h_;
};

TEST_F(ProviderCommandsTest, TestProviderReportsSuccessAndFailureAsResults) {
  server_.on("GET", "/v1/models", FakeReply::json(200, fake::openai_models({"chat"})));
  // A null mode is accepted, and the call further down leaves the member out altogether.
  auto ok = call("test_provider", Json{{"provider", "openai_compat"}, {"mode", nullptr}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["ok"], true);
  EXPECT_TRUE((*ok)["error"].is_null());
  EXPECT_TRUE((*ok)["latency_ms"].is_number_unsigned());

  // No key is stored for openai, yet the command itself succeeds: the failure travels in `ok` and
  // `error` of the result.
  auto failed = call("test_provider", Json{{"provider", "openai"}});
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["ok"], false);
  EXPECT_EQ((*failed)["error"], "api key for 'openai' is missing \u2014 set it in Settings");
}

TEST_F(ProviderCommandsTest, ListsModelsOfTheNamedProvider) {
  server_.on("GET", "/v1/models", FakeReply::json(200, fake::openai_models({"chat-1", "embed-1"})));
  auto models = call("list_provider_models", Json{{"provider", "openai_compat"}});
  ASSERT_TRUE(models);
  // The fake is given ids alone, and the two capability flags still differ between `chat-1` and
  // `embed-1`. The text comparison also pins the order of models and members.
  EXPECT_EQ(to_json_text(*models), R"([{"id":"chat-1","supports_chat":true,"supports_embed":false},)"
                                   R"({"id":"embed-1","supports_chat":false,"supports_embed":true}])");
  // An unknown name is a readable string, so it fails as an AppError and not as an argument error.
  auto unknown = call("list_provider_models", Json{{"provider", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(std::get<AppError>(unknown.error()), AppError::provider_not_configured("nope"));
}

TEST_F(ProviderCommandsTest, ListsLocalModels) {
  server_.on("GET", "/api/tags", FakeReply::json(200, fake::ollama_tags({"a", "b"})));
  auto names = call("list_ollama_models");
  ASSERT_TRUE(names);
  EXPECT_EQ(to_json_text(*names), R"(["a","b"])");
}

TEST_F(ProviderCommandsTest, UnreadableArgumentsAreArgumentErrors) {
  // In turn: provider missing, provider of the wrong type, mode of the wrong type, and no record
  // at all.
  const Json bad[] = {Json::object(), Json{{"provider", 5}}, Json{{"provider", "openai"}, {"mode", 1}},
                      nullptr};
  for (const Json& arg : bad) {
    SCOPED_TRACE(to_json_text(arg));
    auto reply = call("test_provider", arg);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  auto listing = call("list_provider_models", Json::object());
  ASSERT_FALSE(listing);
  EXPECT_TRUE(std::holds_alternative<ArgError>(listing.error()));
}

}  // namespace
}  // namespace tovik
