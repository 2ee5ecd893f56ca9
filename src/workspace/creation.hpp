// Creating a workspace from what the user picked: name and source checks, and in the embeddings mode the
// probe that asks the chosen provider for one vector to learn the vector length.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "llm/provider.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"
#include "workspace/registry.hpp"
#include "workspace/source.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// The most characters a workspace name holds (after trimming).
inline constexpr std::size_t kWorkspaceNameCap = 100;

struct NewWorkspaceRequest {
  std::string name;  // trimmed here
  std::vector<WorkspaceSource> sources;
  RetrievalMode retrieval_mode = RetrievalMode::embeddings;
  std::optional<std::string> embedding_provider;  // missing or blank: the settings' active one
};

// A copy of the current settings; called only in the embeddings mode.
using SettingsCopy = std::function<Settings()>;

// The model recorded for a provider: its configured embed model for every provider that embeds
// ("openai", "ollama", "openai_compat", "gemini", "mistral"); the provider name itself for any other
// (such a provider cannot be built for embeddings, so nothing is recorded with it).
std::string recorded_embedding_model(const Settings& settings, std::string_view provider);

// Embeds "dimension probe" and returns the vector length. No vector, or an empty one, is provider_api
// "empty embedding" for `provider_name`; the provider's own errors come back unchanged.
Result<std::uint64_t> probe_embedding_dim(EmbedProvider& provider, std::string_view provider_name);

// Checks the name (invalid_path "name must not be empty", "name must be at most 100 characters", "name
// must not contain control characters") and the list (invalid_path "no sources selected ..."), probes the
// provider in the embeddings mode (no lock is held meanwhile), then creates the record. Nothing is created
// when any step fails.
Result<Workspace> create_new_workspace(WorkspaceManager& manager, const NewWorkspaceRequest& request,
                                       const SettingsCopy& settings_copy, SecretStore& secrets);

}  // namespace tovik
