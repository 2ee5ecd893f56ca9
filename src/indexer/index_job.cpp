// The manual indexing job: registration, preparation, the pass and its completion event.
#include "indexer/index_job.hpp"

#include <utility>

#include "core/log.hpp"
#include "llm/factory.hpp"
#include "rag/embedding_model.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLog = "tovik_lib::commands::indexing";

}  // namespace

Result<std::shared_ptr<EmbedProvider>> build_workspace_embedder(const Workspace& workspace,
                                                                const Settings& settings,
                                                                SecretStore& secrets) {
  // A null provider inside a successful result means that no embeddings are needed; run_index_job
  // passes it on and does not treat it as an error.
  if (workspace.retrieval_mode == RetrievalMode::full_context) return std::shared_ptr<EmbedProvider>();
  return build_embed_provider(settings_for_workspace_embeddings(settings, workspace), secrets,
                              workspace.embedding_provider);
}

Result<IndexStore> open_workspace_index(WorkspaceManager& workspaces, const Workspace& workspace) {
  return open_index_db(workspace_data_path(workspaces, workspace));
}

Result<IndexStats> run_index_job(const IndexJobServices& services, const std::string& workspace_id,
                                 bool force, PipelineTimings* timings) {
  // Looked up before anything is cancelled, so a failed lookup leaves a registered job running.
  auto workspace = get_workspace(services.workspaces, workspace_id);
  if (!workspace) return fail(std::move(workspace).error());

  // Must come before the insert: cancel_index_job takes out whatever token is registered, and
  // would otherwise cancel this job's own.
  cancel_index_job(services.job_tokens, workspace_id);
  const CancelTokenPtr token = CancelToken::make();
  services.job_tokens.insert(workspace_id, token);

  const Settings settings = services.settings_copy();
  auto embedder = build_workspace_embedder(*workspace, settings, services.secrets);
  if (!embedder) {
    // A newer job may have replaced this token by now; removing by id alone would put that job out
    // of reach of cancel_index_job.
    services.job_tokens.remove_if_equal(workspace_id, token);
    return fail(std::move(embedder).error());
  }
  auto store = open_workspace_index(services.workspaces, *workspace);
  if (!store) {
    services.job_tokens.remove_if_equal(workspace_id, token);
    return fail(std::move(store).error());
  }

  // The pipeline gets this by pointer, so that the counts are at hand after a failure, when stats
  // holds only an error.
  RunReport report;
  PipelineInput input{services.events, workspace_id, *workspace, *store,  *embedder,
                      settings.rag,    token,        force,      timings, &report};
  input.pdf = services.pdf;
  Result<IndexStats> stats = run_pipeline(input);
  services.job_tokens.remove_if_equal(workspace_id, token);

  if (!stats) {
    log_warn(kLog, "indexing failed",
             {{"workspace_id", workspace_id}, {"error", app_error_fmt(stats.error())}});
    // When no progress was sent, the error goes back to the caller alone, without a completion
    // event.
    if (report.progress_sent) {
      emit_indexing_complete(services.events, workspace_id, report.counts, false, &stats.error());
    }
    return stats;
  }
  emit_indexing_complete(services.events, workspace_id, *stats, false);
  return stats;
}

void cancel_index_job(ConcurrentMap<CancelTokenPtr>& job_tokens, const std::string& workspace_id) {
  // The token is taken out before it is cancelled, so a second call finds nothing; the stored
  // pointer is tested for null before use.
  if (auto previous = job_tokens.remove(workspace_id); previous && *previous) (*previous)->cancel();
}

}  // namespace tovik
