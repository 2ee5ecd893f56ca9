// Every provider client against a provider that repeats the request (headers, query, body; whole, cut
// short, JSON-escaped, percent-encoded) in its error replies and streamed errors: no error text, and no
// item sent on the channel, carries any part of the key.
#include "llm/detail/wire.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "llm/anthropic.hpp"
#include "llm/chat_harness.hpp"
#include "llm/gemini.hpp"
#include "llm/models.hpp"
#include "llm/openai.hpp"
#include "settings/keyring_store.hpp"
#include "support/echo_provider_server.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing_llm::run_chat;
using testing_llm::user_says;

// Quote, backslash, slash and plus make the escaped and encoded forms differ from the key as written.
constexpr std::string_view kKey = "sk-PLANTEDabcdef0123456789/+\"\\ZYXWVUTSRQ9876543210";

// The first stretch of `text` that repeats kMinPartial bytes of the key's letters and digits, which
// every encoding keeps as they are; empty when there is none.
std::string leaked_part(std::string_view text) {
  for (const std::string_view run : {kKey.substr(3, 23), kKey.substr(31)}) {
    for (std::size_t i = 0; i + SecretRedactor::kMinPartial <= run.size(); ++i) {
      const std::string_view window = run.substr(i, SecretRedactor::kMinPartial);
      if (text.find(window) != text.npos) return std::string(window);
    }
  }
  return {};
}

HttpClient test_client() {
  return HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s});
}

TEST(WireTest, NoClientRepeatsTheKeyAProviderEchoed) {
  EchoProviderServer echo;
  const std::string key(kKey);
  OpenAiProvider openai(echo.url() + "/v1", "emb", "chat", key, test_client());
  AnthropicProvider anthropic(echo.url() + "/v1", "claude", key, test_client());
  GeminiProvider gemini(echo.url() + "/v1beta", "emb", "gem", key, test_client());
  FakeSecretStore secrets;
  ASSERT_TRUE(store_api_key(secrets, "openai", key));
  ASSERT_TRUE(store_api_key(secrets, "anthropic", key));
  ASSERT_TRUE(store_api_key(secrets, "gemini", key));
  Settings settings = settings_default();
  settings.providers.openai.base_url = echo.url() + "/v1";
  settings.providers.anthropic.base_url = echo.url() + "/v1";
  settings.providers.gemini.base_url = echo.url() + "/v1beta";

  // Each streamed chat is called twice: the server refuses the first with 401 and the second with an
  // error event inside a 200 stream.
  const auto chat = [](ChatProvider& provider) {
    return [&provider]() -> std::string {
      auto run = run_chat(provider, user_says("hello"));
      std::string seen;
      for (const StreamItem& item : run.items) seen += item.text + "\n";
      return (run.result ? std::string("no error") : app_error_fmt(run.result.error())) + "\n" + seen;
    };
  };
  const auto status = [](Status s) { return s ? std::string("no error") : app_error_fmt(s.error()); };
  const auto listing = [&](std::string_view provider) {
    return [&, provider]() -> std::string {
      auto listed =
          list_provider_models(settings, secrets, provider, ListingClients{test_client(), test_client()});
      return listed ? std::string("no error") : app_error_fmt(listed.error());
    };
  };
  const auto embedding = [](EmbedProvider& provider) {
    return [&provider]() -> std::string {
      auto vectors = provider.embed({"a text"});
      return vectors ? std::string("no error") : app_error_fmt(vectors.error());
    };
  };
  struct Case {
    std::string_view what;
    std::function<std::string()> run;
  };
  const Case cases[] = {
      {"openai chat 401", chat(openai)},
      {"openai chat stream error", chat(openai)},
      {"openai ping", [&] { return status(openai.ping()); }},
      {"openai embed", embedding(openai)},
      {"openai models", listing("openai")},
      {"anthropic chat 401", chat(anthropic)},
      {"anthropic chat stream error", chat(anthropic)},
      {"anthropic ping", [&] { return status(anthropic.ping()); }},
      {"anthropic models", listing("anthropic")},
      {"gemini chat 401", chat(gemini)},
      {"gemini chat stream error", chat(gemini)},
      {"gemini ping", [&] { return status(gemini.ping()); }},
      {"gemini embed", embedding(gemini)},
      {"gemini models", listing("gemini")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.run();
    EXPECT_NE(text.find("provider"), std::string::npos) << text;
    EXPECT_EQ(leaked_part(text), "") << text;
  }
  // The echo reached the error texts: what the server said apart from the key is kept.
  auto run = run_chat(openai, user_says("hello"));
  ASSERT_FALSE(run.result);
  const std::string text = app_error_fmt(run.result.error());
  EXPECT_NE(text.find("chat 401 Unauthorized: unauthorized"), std::string::npos) << text;
  EXPECT_NE(text.find("Authorization: <redacted>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"hello\""), std::string::npos) << text;
}

}  // namespace
}  // namespace tovik
