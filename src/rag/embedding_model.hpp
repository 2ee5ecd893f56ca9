// Which embedding model a workspace's questions are embedded with: the one recorded on the workspace,
// so that a query vector always comes from the model that made the stored vectors.
#pragma once

#include "settings/record.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// A copy of `settings` whose embedding model, for the workspace's provider, is the model recorded on the
// workspace. Only "openai", "ollama" and "openai_compat" record a model; for other providers, or when the
// recorded model is empty, the settings are returned unchanged.
Settings settings_for_workspace_embeddings(Settings settings, const Workspace& workspace);

}  // namespace tovik
