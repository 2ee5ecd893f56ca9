// The provider test: every failure is a result, the mode rule, the JSON form; and the local model list.
#include "llm/provider_check.hpp"

#include <gtest/gtest.h>

#include "settings/keyring_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Runs test_provider and the local model list against a loopback server, with settings and a
// secret store rebuilt for each test. SetUp points openai_compat at that server and registers its
// model and embedding routes, so a successful check can be recognised by the path it requested.
// The other providers are not pointed there, which lets the failure test show that none of its
// cases reaches the server.
class ProviderCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = settings_default();
    settings_.providers.openai_compat = {server_.url() + "/v1", "emb", "chat"};
    server_.on("GET", "/v1/models", FakeReply::json(200, fake::openai_models({"chat"})));
    server_.on("POST", "/v1/embeddings", FakeReply::json(200, fake::openai_embeddings({{1, 2, 3}})));
  }

  FakeHttpServer server_;
  Settings settings_;
  FakeSecretStore secrets_;
};

TEST_F(ProviderCheckTest, OnlyTheExactEmbedModeRunsTheEmbeddingTest) {
  struct Case {
    std::string_view mode;
    std::string_view path;
  };
  const Case cases[] = {
      {"embed", "/v1/embeddings"}, {"chat", "/v1/models"}, {"Embed", "/v1/models"}, {"", "/v1/models"}};
  // Only `embed` in lower case asks for a vector; `Embed` and the empty mode fall back to the
  // model list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const ProviderTestResult result = test_provider(settings_, secrets_, "openai_compat", c.mode);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(server_.requests().back().path, c.path);
  }
  // The embed case runs first, so the front request is the probe: one text, sent with the
  // embedding model.
  EXPECT_EQ(server_.requests().front().body, R"({"model":"emb","input":["dimension probe"]})");
}

TEST_F(ProviderCheckTest, FailuresAreReportedInsideTheResult) {
  // A port without a listener makes the ollama case fail on connecting.
  settings_.providers.ollama.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  struct Case {
    std::string_view provider;
    std::string_view mode;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"openai", "chat", "api key for 'openai' is missing \u2014 set it in Settings"},
      {"anthropic", "embed",
       "provider 'anthropic does not provide embeddings \u2014 choose another embed provider'"},
      {"nope", "chat", "provider 'nope' is not configured"},
      {"ollama", "chat", "provider 'ollama' returned an error: "},
  };
  const std::size_t before = server_.requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    const ProviderTestResult result = test_provider(settings_, secrets_, c.provider, c.mode);
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.error.has_value());
    // Only the start is compared, because the ollama text goes on with connection details.
    EXPECT_TRUE(result.error->starts_with(c.want_prefix)) << *result.error;
  }
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(ProviderCheckTest, ResultJsonAlwaysCarriesErrorInOrder) {
  // A success still writes `error` as null, so consumers can rely on the member. Comparing text
  // also fixes the member order.
  const Json ok = provider_test_result_to_json(ProviderTestResult{true, 12, std::nullopt});
  EXPECT_EQ(to_json_text(ok), R"({"ok":true,"latency_ms":12,"error":null})");
  const Json bad = provider_test_result_to_json(ProviderTestResult{false, 3, "boom"});
  EXPECT_EQ(to_json_text(bad), R"({"ok":false,"latency_ms":3,"error":"boom"})");
}

TEST_F(ProviderCheckTest, LocalModelListComesFromTheOllamaServer) {
  // A server without models gives an empty list, not an error.
  server_.on("GET", "/api/tags", FakeReply::json(200, fake::ollama_tags({})));
  OllamaConfig config{server_.url(), "e", "c"};
  auto names = list_ollama_models(config);
  ASSERT_TRUE(names) << app_error_fmt(names.error());
  EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace tovik
