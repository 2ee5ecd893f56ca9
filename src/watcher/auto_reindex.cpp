// The automatic run and its bookkeeping. Which workspaces have an automatic run in progress, and whether a
// change arrived during it, is process-wide like job_tokens itself: a watcher replaced while its run goes on
// must still find that run.
#include "watcher/auto_reindex.hpp"

#include <map>
#include <mutex>

#include "core/log.hpp"
#include "indexer/index_job.hpp"
#include "indexer/pipeline.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLog = "tovik_lib::commands::watcher";

// Workspaces with an automatic run in progress, each with its "changed again meanwhile" flag. Thread-safe.
// Lock order: this mutex, then a job_tokens shard; never the other way round.
class AutoRuns {
 public:
  std::mutex mutex;
  std::map<std::string, bool, std::less<>> dirty;  // guarded by mutex
};

AutoRuns& auto_runs() {
  static AutoRuns runs;
  return runs;
}

enum class Outcome { completed, stopped };

// True when the batch needs no run of its own: an automatic run is in progress (it is marked to run again)
// or another job is registered (the change waits for a later run).
bool busy(const WatchContext& context, const std::string& workspace_id) {
  AutoRuns& runs = auto_runs();
  std::lock_guard lock(runs.mutex);
  if (auto it = runs.dirty.find(workspace_id); it != runs.dirty.end()) {
    it->second = true;
    log_debug(kLog, "auto_reindex: run in progress — will run again after it",
              {{"workspace_id", workspace_id}});
    return true;
  }
  if (context.job_tokens->contains(workspace_id)) {
    log_debug(kLog, "auto_reindex: skip — manual index in progress", {{"workspace_id", workspace_id}});
    return true;
  }
  return false;
}

// Registers `token` for the workspace as an automatic run, or, when an automatic run is already in
// progress, marks it dirty. False when nothing is to be run now.
bool register_run(const WatchContext& context, const std::string& workspace_id, const CancelTokenPtr& token) {
  AutoRuns& runs = auto_runs();
  std::lock_guard lock(runs.mutex);
  if (auto it = runs.dirty.find(workspace_id); it != runs.dirty.end()) {
    it->second = true;
    log_debug(kLog, "auto_reindex: run in progress — will run again after it",
              {{"workspace_id", workspace_id}});
    return false;
  }
  if (!context.job_tokens->insert_if_absent(workspace_id, token)) {
    log_debug(kLog, "auto_reindex: skip — manual index in progress", {{"workspace_id", workspace_id}});
    return false;
  }
  runs.dirty[workspace_id] = false;
  return true;
}

// Called after the run's token was removed. Registers `next` for one more run when a change came in
// meanwhile and the run completed; otherwise ends the workspace's automatic run.
bool continue_run(const WatchContext& context, const std::string& workspace_id, Outcome outcome,
                  const CancelTokenPtr& next) {
  AutoRuns& runs = auto_runs();
  std::lock_guard lock(runs.mutex);
  auto it = runs.dirty.find(workspace_id);
  const bool again = it != runs.dirty.end() && it->second && outcome == Outcome::completed &&
                     context.job_tokens->insert_if_absent(workspace_id, next);
  if (!again) {
    if (it != runs.dirty.end()) runs.dirty.erase(it);
    return false;
  }
  it->second = false;
  return true;
}

// One pass for a registered token: steps from the settings copy to the completion event.
Result<Outcome> run_once(const WatchContext& context, const Workspace& workspace,
                         const std::string& workspace_id, const CancelTokenPtr& token) {
  const Settings settings = context.settings_copy();
  auto embedder = build_workspace_embedder(workspace, settings, context.secrets);
  if (!embedder) {
    log_warn(kLog, "auto_reindex: provider unavailable", {{"error", app_error_fmt(embedder.error())}});
    return Outcome::stopped;
  }
  auto store = open_workspace_index(*context.workspaces, workspace);
  if (!store) return fail(std::move(store).error());

  RunReport report;
  PipelineInput input{context.events, workspace_id, workspace, *store,  *embedder,
                      settings.rag,   token,        false,     nullptr, &report};
  input.pdf = context.pdf_helpers.get();
  Result<IndexStats> stats = run_pipeline(input);
  if (!stats) {
    if (stats.error().kind() != ErrorKind::cancelled) {
      log_warn(kLog, "auto_reindex failed", {{"error", app_error_fmt(stats.error())}});
    }
    // A run the window has seen progress of must end there too, or its card stays "running".
    if (report.progress_sent)
      emit_indexing_complete(context.events, workspace_id, report.counts, true, &stats.error());
    return Outcome::stopped;
  }
  emit_indexing_complete(context.events, workspace_id, *stats, true);
  Json data = Json::object();
  data["workspace_id"] = workspace_id;
  data["indexed"] = stats->indexed;
  data["skipped"] = stats->skipped;
  data["errors"] = stats->errors;
  if (context.telemetry) context.telemetry->record_event("auto_reindex_complete", std::move(data));
  return Outcome::completed;
}

}  // namespace

void start_auto_reindex(const std::shared_ptr<const WatchContext>& context, const std::string& workspace_id) {
  context->jobs.spawn([context, workspace_id] {
    if (auto done = auto_reindex(*context, workspace_id); !done) {
      log_warn(kLog, "auto re-index failed", {{"error", app_error_fmt(done.error())}});
    }
  });
}

Status auto_reindex(const WatchContext& context, const std::string& workspace_id) {
  if (busy(context, workspace_id)) return {};
  auto workspace = get_workspace(*context.workspaces, workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  CancelTokenPtr token = CancelToken::make();
  if (!register_run(context, workspace_id, token)) return {};
  for (;;) {
    Result<Outcome> outcome = run_once(context, *workspace, workspace_id, token);
    context.job_tokens->remove_if_equal(workspace_id, token);
    Outcome ended = outcome ? *outcome : Outcome::stopped;
    if (ended == Outcome::completed) {
      // The run that follows reads the record again: its sources may have changed, or it may be gone.
      auto again = get_workspace(*context.workspaces, workspace_id);
      if (again) {
        *workspace = std::move(*again);
      } else {
        ended = Outcome::stopped;
      }
    }
    token = CancelToken::make();
    if (!continue_run(context, workspace_id, ended, token)) {
      if (!outcome) return fail(std::move(outcome).error());
      return {};
    }
  }
}

}  // namespace tovik
