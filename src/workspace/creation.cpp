// Workspace creation with the embedding dimension probe.
#include "workspace/creation.hpp"

#include "core/text.hpp"
#include "llm/factory.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {

// Checks a request for a new workspace and writes its record, first asking the embedding provider
// for a sample vector when the mode needs one. create_new_workspace runs the cheap checks first,
// then builds the provider, measures its vector length with probe_embedding_dim and records that
// length with the provider and model names. The record is written last, so an earlier failure
// leaves nothing to undo.
std::string recorded_embedding_model(const Settings& settings, std::string_view provider) {
  if (provider == "openai") return settings.providers.openai.embed_model;
  if (provider == "ollama") return settings.providers.ollama.embed_model;
  if (provider == "openai_compat") return settings.providers.openai_compat.embed_model;
  if (provider == "gemini") return settings.providers.gemini.embed_model;
  if (provider == "mistral") return settings.providers.mistral.embed_model;
  return std::string(provider);
}

Result<std::uint64_t> probe_embedding_dim(EmbedProvider& provider, std::string_view provider_name) {
  auto vectors = provider.embed({"dimension probe"});
  if (!vectors) return fail(std::move(vectors).error());
  // A zero-length vector would make a workspace that can never store or compare a vector.
  if (vectors->empty() || vectors->front().empty()) {
    return fail(AppError::provider_api(std::string(provider_name), "empty embedding"));
  }
  // The length of the one returned vector is the dimension: a vector of 768 numbers gives 768.
  return static_cast<std::uint64_t>(vectors->front().size());
}

Result<Workspace> create_new_workspace(WorkspaceManager& manager, const NewWorkspaceRequest& request,
                                       const SettingsCopy& settings_copy, SecretStore& secrets) {
  // The trimmed name is both checked and stored, so a name of spaces alone counts as empty.
  const std::string name(trim_white_space(request.name));
  if (name.empty()) return fail(AppError::invalid_path("name must not be empty"));
  if (auto fault = plain_text_fault(name, "name", kWorkspaceNameCap))
    return fail(AppError::invalid_path(*fault));
  if (request.sources.empty()) {
    return fail(AppError::invalid_path("no sources selected \u2014 pick at least one folder or some files"));
  }
  // This mode returns before the settings are read or a provider is built, and records empty
  // provider and model names with dimension 0.
  if (request.retrieval_mode == RetrievalMode::full_context) {
    return create_workspace_record(manager, name, request.sources, RetrievalMode::full_context, "", "", 0);
  }

  // One copy serves both the probe and the recorded model name, so a settings change during the
  // probe cannot pair one model's name with another's vector length.
  const Settings settings = settings_copy();
  // A name given by the page is used as sent; only a blank one falls back to the settings.
  const std::string provider_name =
      request.embedding_provider && !trim_white_space(*request.embedding_provider).empty()
          ? *request.embedding_provider
          : settings.active_embed_provider;
  auto provider = build_embed_provider(settings, secrets, provider_name);
  if (!provider) return fail(std::move(provider).error());
  auto dim = probe_embedding_dim(**provider, provider_name);
  if (!dim) return fail(std::move(dim).error());
  return create_workspace_record(manager, name, request.sources, RetrievalMode::embeddings, provider_name,
                                 recorded_embedding_model(settings, provider_name), *dim);
}

}  // namespace tovik
