// Model listing per provider family against loopback servers: key rules, flags, order, errors, deadline.
#include "llm/models.hpp"

#include <gtest/gtest.h>

#include "settings/keyring_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Checks how one listing call turns the replies of different providers into ModelInfo entries with
// a name, a chat flag and an embedding flag. SetUp points the providers used here at one loopback
// server; a test then registers the reply, stores a key where one is needed, and calls list(),
// which passes on the shared settings_, secrets_ and clients_. These are read at call time, so
// changes made between two list() calls in a test take effect. The last two tests shorten the time
// limit to separate a reply that never starts from one that is cut off.
class ModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = settings_default();
    const std::string base = server_.url() + "/v1/";
    // Providers missing from this loop and the lines after it keep their default URL, so a test
    // for another provider must first point it at the server. The trailing slash in the shared
    // base must not show up in the request path.
    for (std::string* url :
         {&settings_.providers.openai.base_url, &settings_.providers.openai_compat.base_url,
          &settings_.providers.groq.base_url, &settings_.providers.anthropic.base_url,
          &settings_.providers.mistral.base_url}) {
      *url = base;
    }
    settings_.providers.gemini.base_url = server_.url() + "/v1beta";
    settings_.providers.ollama.base_url = server_.url();
  }
  Result<std::vector<ModelInfo>> list(std::string_view provider) {
    return list_provider_models(settings_, secrets_, provider, clients_);
  }

  FakeHttpServer server_;
  Settings settings_;
  FakeSecretStore secrets_;
  // The limits are long enough not to disturb ordinary tests; those about time replace only the
  // listing client.
  ListingClients clients_{HttpClient(HttpLimits{.connect = 10s, .idle = 10s, .total = 10s}),
                          HttpClient(HttpLimits{.connect = 10s, .idle = 10s, .total = 10s})};
};

TEST_F(ModelsTest, OpenAiStyleFlagsComeFromTheIdentifier) {
  // Any name containing "embed", in whatever case, is marked for embeddings and not for chat. The
  // order of the reply is kept and so is the repeated "gpt-4o-mini", giving four entries.
  server_.on("GET", "/v1/models",
             FakeReply::json(200, fake::openai_models({"gpt-4o-mini", "text-embedding-3-small",
                                                       "Some-EMBED-Model", "gpt-4o-mini"})));
  ASSERT_TRUE(store_api_key(secrets_, "openai", "sk"));
  auto models = list("openai");
  ASSERT_TRUE(models) << app_error_fmt(models.error());
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"gpt-4o-mini", true, false},
                                             {"text-embedding-3-small", false, true},
                                             {"Some-EMBED-Model", false, true},
                                             {"gpt-4o-mini", true, false}}));
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk");
}

TEST_F(ModelsTest, KeyRules) {
  // Required keys: nothing is asked without one, also when the store fails.
  for (const char* name : {"openai", "anthropic", "gemini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(list(name).error(), AppError::missing_api_key(name));
    // Here a failing store is reported as a missing key, unlike in the provider factories, which
    // pass on the keyring error.
    secrets_.fail_next(AppError::keyring("locked"));
    EXPECT_EQ(list(name).error(), AppError::missing_api_key(name));
  }
  // Six failed calls have run by now, and none of them may have reached the server.
  EXPECT_TRUE(server_.requests().empty());

  // Optional keys: the request goes out without credentials and the refusal comes back as a status.
  server_.on("GET", "/v1/models", FakeReply::json(401, R"({"error":"no key"})"));
  // Listing groq works without a key although building its chat provider requires one, so it is
  // the server that refuses.
  auto groq = list("groq");
  ASSERT_FALSE(groq);
  EXPECT_EQ(app_error_fmt(groq.error()),
            "provider 'groq' returned an error: list models 401 Unauthorized: {\"error\":\"no key\"}");
  EXPECT_FALSE(server_.requests().back().header("Authorization").has_value());
}

TEST_F(ModelsTest, CustomEndpointNeedsABaseUrlButNoKey) {
  server_.on("GET", "/v1/models", FakeReply::json(200, fake::openai_models({"local-model"})));
  auto models = list("openai_compat");
  ASSERT_TRUE(models) << app_error_fmt(models.error());
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"local-model", true, false}}));
  EXPECT_FALSE(server_.requests().back().header("Authorization").has_value());
  // The same call that just succeeded must now fail, which shows that only the base URL is
  // required.
  settings_.providers.openai_compat.base_url.clear();
  EXPECT_EQ(list("openai_compat").error(), AppError::provider_not_configured("openai_compat"));
}

TEST_F(ModelsTest, UnknownNamesAreRefused) {
  // Names must match exactly: a capital letter or a trailing space is enough for a refusal.
  for (const char* name : {"OpenAI", "", "mistral "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(list(name).error(), AppError::provider_not_configured(name));
  }
}

TEST_F(ModelsTest, OpenAiStyleReplyShapes) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::size_t> count;  // nothing: kind http
  };
  // A reply without "data" counts as an empty list. A single entry without an id fails the whole
  // listing instead of being skipped, even though the entry before it is valid.
  const Case cases[] = {
      {"no data", R"({"object":"list"})", 0},
      {"entry without id", R"({"data":[{"id":"a"},{"object":"model"}]})", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/v1/models", FakeReply::json(200, c.body));
    // No key is stored, so this also relies on the key being optional for mistral.
    auto models = list("mistral");
    if (c.count) {
      ASSERT_TRUE(models);
      EXPECT_EQ(models->size(), *c.count);
    } else {
      ASSERT_FALSE(models);
      EXPECT_EQ(models.error().kind(), ErrorKind::http);
    }
  }
}

TEST_F(ModelsTest, AnthropicModelsAreChatOnly) {
  ASSERT_TRUE(store_api_key(secrets_, "anthropic", "ak"));
  // "claude-embed-x" would be marked for embeddings by the rule for OpenAI-style names; here both
  // entries must come out as chat models.
  server_.on("GET", "/v1/models",
             FakeReply::json(200, fake::anthropic_models({"claude-embed-x", "claude-3"})));
  auto models = list("anthropic");
  ASSERT_TRUE(models) << app_error_fmt(models.error());
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"claude-embed-x", true, false}, {"claude-3", true, false}}));
  const auto request = server_.requests().back();
  EXPECT_EQ(request.header("x-api-key"), "ak");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
}

TEST_F(ModelsTest, GeminiFlagsComeFromTheMethods) {
  ASSERT_TRUE(store_api_key(secrets_, "gemini", "g&k"));
  // The flags follow the listed methods and not the name: generateContent or streamGenerateContent
  // gives chat, embedContent gives embeddings, and "both" gets the two flags. The match is
  // case-sensitive, so "GenerateContent" sets nothing. A leading "models/" is removed, which turns
  // "models/" into an empty name, while "tunedModels/x" stays whole.
  server_.on("GET", "/v1beta/models",
             FakeReply::json(
                 200, fake::gemini_models({{"models/gemini-1.5-flash", {"generateContent", "countTokens"}},
                                           {"models/text-embedding-004", {"embedContent"}},
                                           {"models/both", {"streamGenerateContent", "embedContent"}},
                                           {"models/neither", {"GenerateContent"}},
                                           {"tunedModels/x", {}},
                                           {"models/", {}}})));
  auto models = list("gemini");
  ASSERT_TRUE(models) << app_error_fmt(models.error());
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"gemini-1.5-flash", true, false},
                                             {"text-embedding-004", false, true},
                                             {"both", true, true},
                                             {"neither", false, false},
                                             {"tunedModels/x", false, false},
                                             {"", false, false}}));
  // The & in the key has to be encoded, or the server would read "k" as a separate parameter.
  EXPECT_EQ(server_.requests().back().query(), "key=g%26k");
}

TEST_F(ModelsTest, GeminiErrorsNeverShowTheKey) {
  ASSERT_TRUE(store_api_key(secrets_, "gemini", "secret-key-123"));
  // Nothing listens on this port, so the connection fails while the key is already part of the
  // URL, the moment at which an error text could repeat it.
  settings_.providers.gemini.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  auto refused = list("gemini");
  ASSERT_FALSE(refused);
  // The first field of the error names the provider, so the message stays useful without the URL.
  EXPECT_EQ(refused.error().first(), "gemini");
  EXPECT_EQ(app_error_fmt(refused.error()).find("secret-key-123"), std::string::npos);
}

TEST_F(ModelsTest, OllamaListsInstalledModelsByName) {
  // No key is stored for Ollama, and the embedding flag again follows the name: "nomic-embed-text"
  // has it, "llama3.1:8b" does not.
  server_.on("GET", "/api/tags",
             FakeReply::json(200, fake::ollama_tags({"nomic-embed-text", "llama3.1:8b"})));
  auto models = list("ollama");
  ASSERT_TRUE(models) << app_error_fmt(models.error());
  EXPECT_EQ(*models,
            (std::vector<ModelInfo>{{"nomic-embed-text", false, true}, {"llama3.1:8b", true, false}}));
  settings_.providers.ollama.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  auto stopped = list("ollama");
  ASSERT_FALSE(stopped);
  // The "connect: " prefix tells a server that is not running apart from one that answered with an
  // error.
  EXPECT_TRUE(stopped.error().second().starts_with("connect: "));
}

TEST_F(ModelsTest, SilentProviderFailsAtTheListingLimit) {
  FakeReply silent = FakeReply::json(200, "{}");
  // Even the status line and headers are held back, so the client has nothing to judge when the
  // time runs out.
  silent.hold_head = true;
  server_.on("GET", "/v1/models", silent);
  // The total of 300ms is far below the connect and idle limits of 5s, so it is the one that ends
  // the call.
  clients_.listing = HttpClient(HttpLimits{.connect = 5s, .idle = 5s, .total = 300ms});
  auto models = list("groq");
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().kind(), ErrorKind::provider_api);
  EXPECT_EQ(models.error().first(), "groq");
}

TEST_F(ModelsTest, ReplyCutOffAtTheListingLimitIsAnHttpError) {
  FakeReply slow = FakeReply::json(200, "");
  // The head and the start of the JSON arrive before the reply stalls, so the limit now strikes
  // while the body is being read. That changes the error kind from provider_api, as in the test
  // above, to http.
  slow.steps = {FakeStep{.bytes = R"({"data":[)"}, FakeStep{.hold = true}};
  server_.on("GET", "/v1/models", slow);
  clients_.listing = HttpClient(HttpLimits{.connect = 5s, .idle = 5s, .total = 300ms});
  auto models = list("groq");
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().kind(), ErrorKind::http);
}

}  // namespace
}  // namespace tovik
