// The report's readiness flags and recommendations over the preference lists, and its JSON form.
#include "onboarding/report.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tovik {
namespace {

// Builds a report without any probing: one entry per name in probe_order, reachable if the set
// holds it, and then summarise_report derives the flags and recommendations from those entries.
// The summary has to run last, since it reads the finished list. The tests check that result for
// chosen sets of names and then the JSON text made from it.
EnvironmentReport reachable(const std::set<std::string>& names) {
  EnvironmentReport report;
  for (std::string_view name : probe_order) {
    ProviderProbe probe;
    probe.id = std::string(name);
    probe.reachable = names.contains(probe.id);
    if (!probe.reachable) probe.error = "api key not set";
    report.providers.push_back(std::move(probe));
  }
  summarise_report(report);
  return report;
}

TEST(ReportTest, RecommendsTheFirstReachableProviderOfEachPreference) {
  struct Case {
    std::set<std::string> reachable;
    bool chat_ready, embed_ready;
    std::optional<std::string> chat, embed;
  };
  // Chat and embeddings are chosen separately. With ollama and anthropic reachable, chat goes to
  // anthropic, which is no candidate for embeddings, so those fall to ollama. The order of names
  // within a row has no effect, because std::set sorts them.
  const Case cases[] = {
      {{}, false, false, std::nullopt, std::nullopt},
      {{"anthropic"}, true, false, "anthropic", std::nullopt},
      {{"ollama", "openai"}, true, true, "openai", "openai"},
      {{"openai_compat"}, true, true, "openai_compat", "openai_compat"},
      {{"ollama", "anthropic"}, true, true, "anthropic", "ollama"},
      {{"mistral", "gemini"}, true, true, "gemini", "gemini"},
      {{"xai", "cohere", "openai_compat"}, true, true, "cohere", "openai_compat"},
      {{"openrouter", "groq", "deepseek"}, true, false, "openrouter", std::nullopt},
      {{"mistral", "openai_compat"}, true, true, "mistral", "mistral"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reachable));
    const EnvironmentReport report = reachable(c.reachable);
    EXPECT_EQ(report.any_chat_ready, c.chat_ready);
    EXPECT_EQ(report.any_embed_ready, c.embed_ready);
    EXPECT_EQ(report.recommended_chat, c.chat);
    EXPECT_EQ(report.recommended_embed, c.embed);
  }
}

TEST(ReportTest, JsonKeysFollowTheRecordOrder) {
  EnvironmentReport report = reachable({"ollama"});
  // Keeps just the first two entries, ollama and openai, so the expected text stays short. The
  // flags and recommendations were computed before the cut and do not change.
  report.providers.resize(2);
  EXPECT_EQ(
      to_json_text(environment_report_to_json(report)),
      R"({"providers":{"ollama":{"id":"ollama","configured":false,"key_present":false,"reachable":true,)"
      R"("error":null},"openai":{"id":"openai","configured":false,"key_present":false,"reachable":false,)"
      R"("error":"api key not set"}},"any_chat_ready":true,"any_embed_ready":true,)"
      R"("recommended_chat":"ollama","recommended_embed":"ollama"})");
}

}  // namespace
}  // namespace tovik
