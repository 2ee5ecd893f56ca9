// The indexing job of one workspace as the index_workspace command runs it: the one-job-per-workspace
// registration, the embedding provider (built for the workspace's recorded model) and the index database
// around one pass of the pipeline.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "core/error.hpp"
#include "indexer/pipeline.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"
#include "workspace/creation.hpp"
#include "workspace/index_db.hpp"
#include "workspace/registry.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// The shared pieces a job uses; every reference must outlive the job. Immutable; share freely.
struct IndexJobServices {
  WorkspaceManager& workspaces;
  ConcurrentMap<CancelTokenPtr>& job_tokens;
  SettingsCopy settings_copy;  // a copy of the current settings, taken once per job
  SecretStore& secrets;
  EventSink& events;
  PdfHelpers* pdf = nullptr;  // the process's PDF text helpers; a PDF gets its own helper when null
};

// The workspace's embedding provider, built with the model recorded on the workspace so that one index
// never mixes vectors of two models; null in the full-context mode. Errors: the factory's.
Result<std::shared_ptr<EmbedProvider>> build_workspace_embedder(const Workspace& workspace,
                                                                const Settings& settings,
                                                                SecretStore& secrets);

// Opens the workspace's index database from its data folder. Errors: io, sqlite.
Result<IndexStore> open_workspace_index(WorkspaceManager& workspaces, const Workspace& workspace);

// index_workspace: cancels any job registered for the workspace, registers its own token, runs the pass
// and sends "indexing:complete" (with the error when the pass failed or was cancelled after sending
// progress). The registration is removed on every way out, and only while it is still
// this job's. Errors: workspace_not_found, the provider's or database's, the pass's (cancelled included).
Result<IndexStats> run_index_job(const IndexJobServices& services, const std::string& workspace_id,
                                 bool force, PipelineTimings* timings = nullptr);

// cancel_indexing: takes out whatever job is registered for the workspace and cancels it.
void cancel_index_job(ConcurrentMap<CancelTokenPtr>& job_tokens, const std::string& workspace_id);

}  // namespace tovik
