// The embedding model a workspace's questions and re-indexing use: the recorded one for every provider
// that records a model, the configured one for records without a model of their own.
#include "rag/embedding_model.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// The configured embedding model of each provider that embeds, in one line.
std::string models_of(const Settings& s) {
  const Providers& p = s.providers;
  return p.openai.embed_model + "|" + p.ollama.embed_model + "|" + p.openai_compat.embed_model + "|" +
         p.gemini.embed_model + "|" + p.mistral.embed_model;
}

TEST(EmbeddingModelTest, RecordedModelReplacesTheConfiguredOneOfItsProviderOnly) {
  Settings today = settings_default();
  today.providers.openai.embed_model = "o-now";
  today.providers.ollama.embed_model = "l-now";
  today.providers.openai_compat.embed_model = "c-now";
  today.providers.gemini.embed_model = "g-now";
  today.providers.mistral.embed_model = "m-now";
  struct Case {
    const char* provider;
    const char* recorded;
    const char* want;
  };
  const Case cases[] = {
      {"openai", "o-then", "o-then|l-now|c-now|g-now|m-now"},
      {"ollama", "l-then", "o-now|l-then|c-now|g-now|m-now"},
      {"openai_compat", "c-then", "o-now|l-now|c-then|g-now|m-now"},
      {"gemini", "models/g-then", "o-now|l-now|c-now|models/g-then|m-now"},
      {"mistral", "m-then", "o-now|l-now|c-now|g-now|m-then"},
      // Records that name the provider in place of a model keep the configured model.
      {"gemini", "gemini", "o-now|l-now|c-now|g-now|m-now"},
      {"mistral", "mistral", "o-now|l-now|c-now|g-now|m-now"},
      // A model recorded as another provider's name is a model name like any other.
      {"gemini", "mistral", "o-now|l-now|c-now|mistral|m-now"},
      {"openai", "", "o-now|l-now|c-now|g-now|m-now"},
      {"anthropic", "x", "o-now|l-now|c-now|g-now|m-now"},
      {"", "", "o-now|l-now|c-now|g-now|m-now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " recorded " + c.recorded);
    Workspace ws;
    ws.embedding_provider = c.provider;
    ws.embedding_model = c.recorded;
    const Settings used = settings_for_workspace_embeddings(today, ws);
    EXPECT_EQ(models_of(used), c.want);
    // Nothing but the one model changes.
    Settings expected = used;
    expected.providers = today.providers;
    EXPECT_EQ(expected, today);
  }
}

}  // namespace
}  // namespace tovik
