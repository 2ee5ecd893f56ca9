// Settings may name a different model today than when the workspace was indexed; vectors of two models
// are not comparable, so the recorded one wins.
#include "rag/embedding_model.hpp"

namespace tovik {

Settings settings_for_workspace_embeddings(Settings settings, const Workspace& workspace) {
  const std::string& provider = workspace.embedding_provider;
  const std::string& model = workspace.embedding_model;
  if (model.empty()) return settings;
  Providers& p = settings.providers;
  if (provider == "openai") {
    p.openai.embed_model = model;
  } else if (provider == "ollama") {
    p.ollama.embed_model = model;
  } else if (provider == "openai_compat") {
    p.openai_compat.embed_model = model;
  } else if (provider == "gemini" || provider == "mistral") {
    // Records made before these providers recorded their model hold the provider's name: there is no
    // model to pin, so such a workspace goes on with the configured one.
    if (model == provider) return settings;
    (provider == "gemini" ? p.gemini.embed_model : p.mistral.embed_model) = model;
  }
  return settings;
}

}  // namespace tovik
