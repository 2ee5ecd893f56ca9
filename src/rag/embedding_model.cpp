// Settings may name a different model today than when the workspace was indexed; vectors of two models
// are not comparable, so the recorded one wins.
#include "rag/embedding_model.hpp"

namespace tovik {

Settings settings_for_workspace_embeddings(Settings settings, const Workspace& workspace) {
  if (workspace.embedding_model.empty()) return settings;
  const std::string& provider = workspace.embedding_provider;
  if (provider == "openai") {
    settings.providers.openai.embed_model = workspace.embedding_model;
  } else if (provider == "ollama") {
    settings.providers.ollama.embed_model = workspace.embedding_model;
  } else if (provider == "openai_compat") {
    settings.providers.openai_compat.embed_model = workspace.embedding_model;
  }
  return settings;
}

}  // namespace tovik
