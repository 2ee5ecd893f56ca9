// Which embedding model a workspace's questions and re-indexing use: the one recorded on the workspace,
// so that a query vector always comes from the model that made the stored vectors.
#pragma once

#include "settings/record.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// A copy of `settings` whose embedding model, for the workspace's provider, is the model recorded on the
// workspace. The settings come back unchanged when the recorded model is empty, when the provider has no
// embedding model of its own, and for a "gemini" or "mistral" workspace whose record holds the provider's
// name in place of a model (such workspaces keep embedding with the model in the settings).
Settings settings_for_workspace_embeddings(Settings settings, const Workspace& workspace);

}  // namespace tovik
