// The environment probe against the loopback fake provider servers, with keys in the in-memory store.
#include "onboarding/probe.hpp"

#include <gtest/gtest.h>

#include "settings/keyring_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Settings, stored keys and canned server replies are arranged on the fixture first;
// probe_environment then turns them into a report, and this lookup picks out a single provider's
// entry by its id. The tests compare that entry's flags and error text, then the readiness flags
// and recommendations drawn from the entries together, and in places the requests the fake server
// recorded. A found entry is returned by reference into the report, so the report has to outlive
// it.
const ProviderProbe& entry(const EnvironmentReport& report, std::string_view name) {
  for (const ProviderProbe& probe : report.providers) {
    if (probe.id == name) return probe;
  }
  // Static because the function returns a reference: a plain local would be gone by the time the
  // caller reads it. ADD_FAILURE marks the test failed without stopping it, so the caller goes on
  // with this all-false entry.
  static const ProviderProbe missing{"<missing>", false, false, false, std::nullopt};
  ADD_FAILURE() << "no entry for " << name;
  return missing;
}

// Members are public: the failure table arranges each case through the fixture.
class ProbeTest : public ::testing::Test {
 public:
  ProbeTest() {
    // Nothing listens on the local model server's address unless a test points it at the fake.
    settings_.providers.ollama.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  }
  // A failed ASSERT here leaves only this helper, not the test that called it; the test is marked
  // failed but runs on without the key.
  void store_key(std::string_view provider, std::string_view key) {
    ASSERT_TRUE(store_api_key(secrets_, provider, key).has_value());
  }
  std::vector<std::string> request_paths() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : server_.requests()) paths.push_back(request.path);
    return paths;
  }

  // GoogleTest builds a new fixture for each test, so replies, keys and recorded requests start
  // empty every time. Within one test they accumulate, which matters to the failure table's loop.
  FakeHttpServer server_;
  FakeSecretStore secrets_;
  Settings settings_;
};

TEST_F(ProbeTest, NothingReachableGivesNoRecommendations) {
  const EnvironmentReport report = probe_environment(settings_, secrets_);

  // The size must match before the loop indexes both lists by the same position.
  ASSERT_EQ(report.providers.size(), probe_order.size());
  for (std::size_t i = 0; i < probe_order.size(); ++i) EXPECT_EQ(report.providers[i].id, probe_order[i]);
  for (const ProviderProbe& probe : report.providers) {
    SCOPED_TRACE(probe.id);
    EXPECT_FALSE(probe.reachable);
    ASSERT_TRUE(probe.error.has_value());
    if (probe.id == "ollama") {
      EXPECT_TRUE(probe.configured && probe.key_present);
      // With a start position of 0, rfind can match only at the beginning, so this is a prefix
      // check; the connection failure's own wording after it is left open.
      EXPECT_EQ(probe.error->rfind("provider 'ollama' returned an error: ", 0), 0u) << *probe.error;
    } else if (probe.id == "openai_compat") {
      EXPECT_FALSE(probe.configured);
      // The custom endpoint has no base URL in default settings, and that is reported ahead of its
      // missing key.
      EXPECT_EQ(*probe.error, "not configured");
    } else {
      EXPECT_TRUE(probe.configured);
      EXPECT_FALSE(probe.key_present);
      EXPECT_EQ(*probe.error, "api key not set");
    }
  }
  EXPECT_FALSE(report.any_chat_ready);
  EXPECT_FALSE(report.any_embed_ready);
  EXPECT_EQ(report.recommended_chat, std::nullopt);
  EXPECT_EQ(report.recommended_embed, std::nullopt);
  EXPECT_TRUE(secrets_.calls().size() >= 10u);
  // The local server needs no key: its entry says key_present although the store is never asked
  // about it.
  for (const auto& call : secrets_.calls()) EXPECT_NE(call.account, "ollama");
}

TEST_F(ProbeTest, OpenAiAndOllamaReachableRecommendOpenAiInProbeOrder) {
  server_.on("GET", "/api/version", FakeReply::json(200, fake::ollama_version()));
  server_.on("GET", "/models", FakeReply::json(200, fake::openai_models({"gpt-4o-mini"})));
  settings_.providers.ollama.base_url = server_.url();
  settings_.providers.openai.base_url = server_.url();
  store_key("openai", "sk-test");

  const EnvironmentReport report = probe_environment(settings_, secrets_);

  EXPECT_TRUE(entry(report, "ollama").reachable);
  EXPECT_TRUE(entry(report, "openai").reachable);
  EXPECT_EQ(entry(report, "openai").error, std::nullopt);
  EXPECT_TRUE(report.any_chat_ready);
  EXPECT_TRUE(report.any_embed_ready);
  EXPECT_EQ(report.recommended_chat, "openai");
  EXPECT_EQ(report.recommended_embed, "openai");
  // Comparing the whole list shows one request per reachable provider, with ollama asked first
  // even though openai is the one recommended.
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"/api/version", "/models"}));
}

TEST_F(ProbeTest, CustomEndpointWithABaseUrlIsPingedWithoutAKey) {
  server_.on("GET", "/models", FakeReply::json(200, fake::openai_models({"local-model"})));
  settings_.providers.openai_compat.base_url = server_.url();
  settings_.providers.openai_compat.chat_model = "local-model";

  const EnvironmentReport report = probe_environment(settings_, secrets_);

  const ProviderProbe& compat = entry(report, "openai_compat");
  EXPECT_TRUE(compat.configured);
  EXPECT_FALSE(compat.key_present);
  EXPECT_TRUE(compat.reachable);
  EXPECT_EQ(compat.error, std::nullopt);
  EXPECT_TRUE(report.any_chat_ready);
  EXPECT_TRUE(report.any_embed_ready);
  EXPECT_EQ(report.recommended_chat, "openai_compat");
  EXPECT_EQ(report.recommended_embed, "openai_compat");
  ASSERT_EQ(server_.requests().size(), 1u);
  // A missing key must leave the header out altogether, not send an empty one. The size assertion
  // above keeps the index valid.
  EXPECT_EQ(server_.requests()[0].header("authorization"), std::nullopt);
}

TEST_F(ProbeTest, OnlyAnthropicReachableRecommendsNoEmbeddings) {
  server_.on("POST", "/messages", FakeReply::json(200, R"({"id":"msg_1","type":"message"})"));
  settings_.providers.anthropic.base_url = server_.url();
  store_key("anthropic", "ak-test");

  const EnvironmentReport report = probe_environment(settings_, secrets_);

  EXPECT_TRUE(entry(report, "anthropic").reachable);
  EXPECT_TRUE(report.any_chat_ready);
  // A provider that answers its ping still counts for chat only here, so embeddings stay unready
  // while no other provider is reachable.
  EXPECT_FALSE(report.any_embed_ready);
  EXPECT_EQ(report.recommended_chat, "anthropic");
  EXPECT_EQ(report.recommended_embed, std::nullopt);
}

TEST_F(ProbeTest, ProviderProblemsGoIntoTheirEntries) {
  struct Case {
    std::string name;
    std::string provider;
    // Takes the fixture as a ProbeTest&, through which protected members would be out of reach
    // even for a test derived from it.
    std::function<void(ProbeTest&)> arrange;
    bool configured, key_present;
    std::string error;
  };
  // The configured flag and the error can disagree: with a base URL but no chat model the flag is
  // true, yet the error says the provider is not configured. In the last case the stored byte 0xFF
  // is not valid UTF-8, so the key counts as absent.
  const std::vector<Case> cases = {
      {"custom endpoint with a key but no base URL", "openai_compat",
       [](ProbeTest& t) { t.store_key("openai_compat", "k"); }, false, true, "not configured"},
      {"custom endpoint without a chat model", "openai_compat",
       [](ProbeTest& t) { t.settings_.providers.openai_compat.base_url = t.server_.url(); }, true, false,
       "provider 'openai_compat' is not configured"},
      {"refused key", "openai",
       [](ProbeTest& t) {
         t.server_.on("GET", "/models", FakeReply::json(401, R"({"error":{"message":"bad key"}})"));
         t.settings_.providers.openai.base_url = t.server_.url();
         t.store_key("openai", "sk-wrong");
       },
       true, true, "provider 'openai' returned an error: ping status 401 Unauthorized"},
      {"key that cannot be read", "groq", [](ProbeTest& t) { t.secrets_.put_raw("tovik", "groq", "\xff"); },
       true, false, "api key not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeTest& t = *this;
    // Drops the previous case's base URLs. This also wipes the address set by the constructor, so
    // the unused port has to be assigned again or ollama would be probed at its default address.
    t.settings_ = Settings{};
    t.settings_.providers.ollama.base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
    c.arrange(t);
    const EnvironmentReport report = probe_environment(settings_, secrets_);
    const ProviderProbe& probe = entry(report, c.provider);
    EXPECT_EQ(probe.configured, c.configured);
    EXPECT_EQ(probe.key_present, c.key_present);
    EXPECT_FALSE(probe.reachable);
    EXPECT_EQ(probe.error, c.error);
    EXPECT_FALSE(report.any_chat_ready);
    // Keys outlive the settings reset, so each case removes its own. Removal has to succeed even
    // where the case stored no key, as with the missing chat model.
    ASSERT_TRUE(remove_api_key(secrets_, c.provider).has_value());
  }
}

}  // namespace
}  // namespace tovik
