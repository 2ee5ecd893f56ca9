// Chunks are handled strictly one after another: one model call at a time, so at most eight chunk texts
// are held at once. Chunks left unmarked after a failed call are remembered for the rest of the run, so
// the fresh batches do not offer them again and the run still ends.
#include "kg/kg_job.hpp"

#include <unordered_set>

#include "core/log.hpp"
#include "kg/kg_extract.hpp"
#include "kg/kg_store.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLogTarget = "tovik_lib::commands::kg";

void emit_kg_progress(EventSink& events, const KgProgress& progress) {
  events.emit("kg:progress", kg_progress_to_json(progress));
}

}  // namespace

bool kg_call_failure_is_retryable(const AppError& error) {
  switch (error.kind()) {
    case ErrorKind::provider_not_configured:
    case ErrorKind::provider_api:
    case ErrorKind::missing_api_key:
    case ErrorKind::cancelled:
    case ErrorKind::config:
    case ErrorKind::keyring:
    case ErrorKind::io:
    case ErrorKind::http:
      return true;
    default:
      return false;
  }
}

Result<KgExtractStats> run_kg_extraction(const IndexStore& store, ChatProvider& chat,
                                         const CancelTokenPtr& cancel, std::string_view workspace_id,
                                         EventSink& events) {
  auto status = kg_stats(store);
  if (!status) return fail(std::move(status).error());
  KgProgress progress;
  progress.workspace_id = std::string(workspace_id);
  // The guard matters because both counts are unsigned: with 10 chunks and 12 marks, a plain
  // subtraction would wrap to a huge total instead of giving 0. The total is fixed here, so chunks
  // indexed during the run can push `processed` past it.
  progress.total =
      status->total_chunks > status->processed_chunks ? status->total_chunks - status->processed_chunks : 0;
  emit_kg_progress(events, progress);
  // A reference into `progress`, so the counts raised below show up in the next event without
  // copying.
  KgExtractStats& stats = progress.so_far;
  std::unordered_set<std::string> left_unmarked;

  for (;;) {
    if (cancel->is_cancelled()) return fail(AppError::cancelled());
    auto batch = list_unprocessed_kg_chunks(store, kKgBatchSize, left_unmarked);
    if (!batch) return fail(std::move(batch).error());
    // The run ends here. A chunk that has been handled drops out of later listings because it is
    // marked, remembered in `left_unmarked`, or gone from the index.
    if (batch->empty()) break;
    for (RetrievedChunk& chunk : *batch) {
      if (cancel->is_cancelled()) return fail(AppError::cancelled());
      progress.current_file = chunk.file_path;
      emit_kg_progress(events, progress);
      auto envelope = extract_chunk(chat, chunk.text, cancel);
      if (envelope) {
        auto counts = store_kg_extraction(store, chunk.id, envelope->entities, envelope->relations);
        if (!counts) return fail(std::move(counts).error());
        if (counts->chunk_missing) {
          log_warn(kLogTarget, "kg extract chunk skipped: no longer indexed", {{"chunk", chunk.id}});
        }
        stats.new_entities += counts->new_entities;
        stats.new_relations += counts->new_relations;
      } else {
        const AppError& error = envelope.error();
        // The token is checked as well as the error kind, so a call that fails in some other way
        // after cancellation is neither counted as failed nor marked.
        if (error.kind() == ErrorKind::cancelled || cancel->is_cancelled())
          return fail(AppError::cancelled());
        log_warn(kLogTarget, "kg extract chunk failed",
                 {{"chunk", chunk.id}, {"error", app_error_fmt(error)}});
        ++stats.failed;
        // The order of the two tests matters: a retryable failure skips the marking altogether. If
        // marking itself fails, the id is remembered too, since the next batch would otherwise
        // list the same chunk again.
        if (kg_call_failure_is_retryable(error) || !mark_kg_chunk_processed(store, chunk.id)) {
          left_unmarked.insert(chunk.id);
        }
      }
      // Failed and vanished chunks count here as well, so `processed` means handled, not stored.
      ++stats.processed;
      emit_kg_progress(events, progress);
    }
  }
  return stats;
}

}  // namespace tovik
