// The factories: exact names, key rules, the custom endpoint's optional key and required fields, and
// providers without embeddings; built objects checked by name and by what reaches a loopback server.
#include "llm/factory.hpp"

#include <gtest/gtest.h>

#include "settings/keyring_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Checks which provider names the chat and embedding factories accept, which of them need a stored
// key, and which error comes back otherwise. Tests adjust the shared settings_ and secrets_ first
// and then build, since the factories read both during the build call. Most checks stop at the
// built object or its error; the last two send a request to a loopback server to show which model,
// key and name the object really uses.
constexpr const char* kAllNames[] = {"openai", "anthropic", "gemini", "ollama", "openai_compat", "mistral",
                                     "cohere", "deepseek",  "xai",    "groq",   "openrouter"};

// GoogleTest makes a new fixture for each test, so the secret store starts without keys and the
// recorded calls start empty.
class FactoryTest : public ::testing::Test {
 protected:
  // The custom endpoint gets all three fields, in the order base URL, embedding model, chat model,
  // so that it can be built by default. Tests that need a reply from it replace the base URL.
  void SetUp() override {
    settings_ = settings_default();
    settings_.providers.openai_compat = {"http://127.0.0.1:1/v1", "emb", "chat"};
  }
  // Keys follow the pattern "key-openai". A failed ASSERT_TRUE leaves only this helper, so the
  // calling test would carry on.
  void store_all_keys() {
    for (const char* name : kAllNames) ASSERT_TRUE(store_api_key(secrets_, name, std::string("key-") + name));
  }
  // Storing keys is recorded by the fake as well, so only "read" calls are counted; each match
  // adds 1.
  std::size_t reads() const {
    std::size_t n = 0;
    for (const auto& call : secrets_.calls()) n += call.op == "read";
    return n;
  }

  Settings settings_;
  FakeSecretStore secrets_;
};

TEST_F(FactoryTest, BuildsEveryKnownProviderUnderItsName) {
  store_all_keys();
  for (const char* name : kAllNames) {
    SCOPED_TRACE(name);
    auto chat = build_chat_provider(settings_, secrets_, name);
    ASSERT_TRUE(chat) << app_error_fmt(chat.error());
    EXPECT_EQ((*chat)->name(), name);
  }
  // These are the five names with embeddings; the other six are covered by the refusal test below.
  for (const char* name : {"openai", "openai_compat", "mistral", "gemini", "ollama"}) {
    SCOPED_TRACE(name);
    auto embed = build_embed_provider(settings_, secrets_, name);
    ASSERT_TRUE(embed) << app_error_fmt(embed.error());
    EXPECT_EQ((*embed)->name(), name);
    // The hint is 0 on a newly built provider, before any text has been embedded.
    EXPECT_EQ((*embed)->dimension_hint(), 0u);
  }
}

TEST_F(FactoryTest, RefusesNamesItDoesNotKnowExactly) {
  store_all_keys();
  // All keys are stored beforehand, so a refusal can only come from the name. Neither case nor
  // surrounding spaces are forgiven, and the error repeats the name exactly as given.
  for (const char* name : {"OpenAI", " openai", "openai ", "", "claude"}) {
    SCOPED_TRACE(name);
    auto chat = build_chat_provider(settings_, secrets_, name);
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error(), AppError::provider_not_configured(name));
    auto embed = build_embed_provider(settings_, secrets_, name);
    ASSERT_FALSE(embed);
    EXPECT_EQ(embed.error(), AppError::provider_not_configured(name));
  }
}

TEST_F(FactoryTest, KeyedProvidersNeedAStoredKey) {
  for (const char* name : {"openai", "anthropic", "gemini", "mistral", "groq", "openrouter"}) {
    SCOPED_TRACE(name);
    auto chat = build_chat_provider(settings_, secrets_, name);
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error(), AppError::missing_api_key(name));
  }
  // A store that fails is not the same as a store without the key: its own error must come through
  // instead of missing_api_key.
  secrets_.fail_next(AppError::keyring("store locked"));
  auto chat = build_chat_provider(settings_, secrets_, "openai");
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error(), AppError::keyring("store locked"));
}

TEST_F(FactoryTest, OllamaNeedsNoKey) {
  ASSERT_TRUE(build_chat_provider(settings_, secrets_, "ollama"));
  ASSERT_TRUE(build_embed_provider(settings_, secrets_, "ollama"));
  // The store is not even asked, so a locked keyring cannot get in the way of Ollama.
  EXPECT_EQ(reads(), 0u);
}

TEST_F(FactoryTest, CustomEndpointKeyIsOptionalAndItsFieldsAreNot) {
  EXPECT_TRUE(build_chat_provider(settings_, secrets_, "openai_compat"));
  // For the custom endpoint a failing store counts like an absent key, in contrast to the keyed
  // providers above.
  secrets_.fail_always(AppError::keyring("no service"));
  EXPECT_TRUE(build_chat_provider(settings_, secrets_, "openai_compat"));
  secrets_.fail_always(std::nullopt);

  struct Case {
    const char* name;
    OpenAiCompatConfig config;
    bool chat_ok;
    bool embed_ok;
  };
  const Case cases[] = {
      {"no chat model", {"http://x", "emb", ""}, false, true},
      {"no embedding model", {"http://x", "", "chat"}, true, false},
      {"no base URL", {"", "emb", "chat"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.providers.openai_compat = c.config;
    auto chat = build_chat_provider(settings_, secrets_, "openai_compat");
    EXPECT_EQ(chat.has_value(), c.chat_ok);
    if (!chat) {
      EXPECT_EQ(chat.error(), AppError::provider_not_configured("openai_compat"));
    }
    auto embed = build_embed_provider(settings_, secrets_, "openai_compat");
    EXPECT_EQ(embed.has_value(), c.embed_ok);
    if (!embed) {
      EXPECT_EQ(embed.error(), AppError::provider_not_configured("openai_compat"));
    }
  }
}

TEST_F(FactoryTest, ProvidersWithoutEmbeddingsAreRefusedWithoutReadingAKey) {
  for (const char* name : {"anthropic", "cohere", "deepseek", "xai", "groq", "openrouter"}) {
    SCOPED_TRACE(name);
    auto embed = build_embed_provider(settings_, secrets_, name);
    ASSERT_FALSE(embed);
    // The whole explanation sits in the name slot of "provider '...' is not configured". For groq
    // the slot holds "groq does not provide embeddings" and the advice, which is why the closing
    // quote comes after "embed provider".
    EXPECT_EQ(app_error_fmt(embed.error()),
              std::string("provider '") + name +
                  " does not provide embeddings \u2014 choose another embed provider'"
                  " is not configured");
  }
  // The refusal comes before any key lookup, so the user is not asked for a key that would not
  // help.
  EXPECT_EQ(reads(), 0u);
}

TEST_F(FactoryTest, MistralEmbedsWithItsOwnModelAndKey) {
  FakeHttpServer server;
  server.on("POST", "/v1/embeddings", FakeReply::json(200, fake::openai_embeddings({{1}})));
  settings_.providers.mistral.base_url = server.url() + "/v1";
  ASSERT_TRUE(store_api_key(secrets_, "mistral", "mk"));
  auto embed = build_embed_provider(settings_, secrets_, "mistral");
  ASSERT_TRUE(embed);
  EXPECT_EQ((*embed)->name(), "mistral");
  ASSERT_TRUE((*embed)->embed({"t"}));
  // The test sets only the base URL and the key, so "mistral-embed" has to come from the defaults.
  EXPECT_EQ(server.requests().back().body, R"({"model":"mistral-embed","input":["t"]})");
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer mk");
}

TEST_F(FactoryTest, ErrorsNameTheProviderTheUserChose) {
  FakeHttpServer server;
  // Both providers ping the same path, and a 403 makes the ping fail so that the name in its error
  // text can be compared.
  server.on("GET", "/v1/models", FakeReply::json(403, "{}"));
  settings_.providers.deepseek.base_url = server.url() + "/v1";
  settings_.providers.openai_compat.base_url = server.url() + "/v1";
  settings_.providers.openai_compat.chat_model = "m";
  // Only deepseek gets a key; the custom endpoint is built without one.
  ASSERT_TRUE(store_api_key(secrets_, "deepseek", "dk"));
  for (std::string_view provider : {"deepseek", "openai_compat"}) {
    SCOPED_TRACE(provider);
    auto chat = build_chat_provider(settings_, secrets_, provider);
    ASSERT_TRUE(chat) << app_error_fmt(chat.error());
    EXPECT_EQ((*chat)->name(), provider);
    auto ping = (*chat)->ping();
    ASSERT_FALSE(ping);
    EXPECT_EQ(app_error_fmt(ping.error()),
              "provider '" + std::string(provider) + "' returned an error: ping status 403 Forbidden");
  }
}

}  // namespace
}  // namespace tovik
