// The indexing pass: one file end to end, and the loop over a workspace's files.
#include "indexer/pipeline.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "core/time.hpp"
#include "indexer/parse_ahead.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLog = "tovik_lib::indexer::pipeline";

// Adds the time spent in its scope to one of the run's timings (when the caller asked for them).
class ScopedTiming {
 public:
  explicit ScopedTiming(std::chrono::nanoseconds* sum)
      : sum_(sum), start_(std::chrono::steady_clock::now()) {}
  ~ScopedTiming() {
    if (sum_) *sum_ += std::chrono::steady_clock::now() - start_;
  }
  ScopedTiming(const ScopedTiming&) = delete;
  ScopedTiming& operator=(const ScopedTiming&) = delete;

 private:
  std::chrono::nanoseconds* sum_;
  std::chrono::steady_clock::time_point start_;
};

std::chrono::nanoseconds* timing(PipelineTimings* timings, std::chrono::nanoseconds PipelineTimings::*field) {
  return timings ? &(timings->*field) : nullptr;
}

Result<std::vector<std::vector<float>>> embed_chunks(const std::vector<ChunkDraft>& chunks,
                                                     const IndexOneInput& input) {
  std::vector<std::vector<float>> vectors;
  vectors.reserve(chunks.size());
  for (std::size_t start = 0; start < chunks.size(); start += kEmbedBatchSize) {
    if (input.token.is_cancelled()) return fail(AppError::cancelled());
    const std::size_t end = std::min(chunks.size(), start + kEmbedBatchSize);
    std::vector<std::string> texts;
    texts.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) texts.push_back(chunks[i].text);
    Result<std::vector<Embedding>> batch;
    {
      ScopedTiming timed(timing(input.timings, &PipelineTimings::embed));
      batch = input.embedder->embed(texts);
    }
    if (!batch) return fail(std::move(batch).error());
    if (batch->size() != texts.size()) {
      return fail(AppError::provider_api(std::string(input.embedder->name()),
                                         "embed returned " + std::to_string(batch->size()) + " vectors for " +
                                             std::to_string(texts.size()) + " inputs"));
    }
    for (const Embedding& vector : *batch) {
      if (vector.size() != input.embedding_dim) {
        return fail(AppError::embedding_dim_mismatch(input.embedding_dim, vector.size()));
      }
    }
    for (Embedding& vector : *batch) vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace

Json index_stats_to_json(const IndexStats& stats) {
  Json out = Json::object();
  out["total"] = stats.total;
  out["indexed"] = stats.indexed;
  out["skipped"] = stats.skipped;
  out["errors"] = stats.errors;
  return out;
}

Json index_progress_to_json(const IndexProgress& progress) {
  Json out = Json::object();
  out["workspace_id"] = progress.workspace_id;
  out["total"] = progress.total;
  out["processed"] = progress.processed;
  out["current_file"] = progress.current_file ? Json(*progress.current_file) : Json(nullptr);
  out["skipped"] = progress.skipped;
  out["indexed"] = progress.indexed;
  out["errors"] = progress.errors;
  return out;
}

std::vector<ChunkRow> collect_chunk_rows(std::vector<ChunkDraft> chunks,
                                         std::vector<std::vector<float>> vectors,
                                         const FileCandidate& candidate) {
  std::vector<ChunkRow> rows;
  rows.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    ChunkRow row;
    row.file_path = candidate.path;
    row.file_hash = candidate.hash;
    row.chunk_index = chunks[i].chunk_index;
    row.page = chunks[i].page;
    row.text = std::move(chunks[i].text);
    if (i < vectors.size()) row.vector = std::move(vectors[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

Status index_one(const FileCandidate& candidate, const IndexOneInput& input) {
  PreparedFile prepared = prepare_file(candidate, input.rag, ParseOptions{input.limits, &input.token});
  add_prepare_timings(input.timings, prepared);
  if (!prepared.chunks) return fail(std::move(prepared.chunks).error());
  return index_prepared(candidate, std::move(*prepared.chunks), input);
}

void add_prepare_timings(PipelineTimings* timings, const PreparedFile& prepared) {
  if (!timings) return;
  timings->parse += prepared.parse;
  timings->chunk += prepared.chunk;
}

Status index_prepared(const FileCandidate& candidate, std::vector<ChunkDraft> chunks,
                      const IndexOneInput& input) {
  std::vector<std::vector<float>> vectors;
  if (!input.full_context) {
    if (!input.embedder) {
      return fail(AppError::other("internal: embeddings mode reached index_one without an embedder"));
    }
    auto embedded = embed_chunks(chunks, input);
    if (!embedded) return fail(std::move(embedded).error());
    vectors = std::move(*embedded);
  }

  std::vector<ChunkRow> rows = collect_chunk_rows(std::move(chunks), std::move(vectors), candidate);
  FileRecord record;
  record.path = candidate.path;
  record.hash = candidate.hash;
  record.size = static_cast<std::int64_t>(candidate.size);
  record.mtime = candidate.mtime;
  record.indexed_at = now_unix_ms();
  record.chunk_count = static_cast<std::int64_t>(rows.size());
  record.status = FileStatus::indexed;
  // A cancelled run stores nothing more, however far this file got.
  if (input.token.is_cancelled()) return fail(AppError::cancelled());
  ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
  if (input.batch) {
    if (auto begun = input.batch->begin(); !begun) return begun;
  }
  if (auto stored = replace_file_chunks(input.store, record, rows, &input.token); !stored) return stored;
  return input.batch ? input.batch->written(rows.size()) : Status{};
}

void emit_indexing_progress(EventSink& events, const IndexProgress& progress) {
  events.emit("indexing:progress", index_progress_to_json(progress));
}

void emit_indexing_complete(EventSink& events, const std::string& workspace_id, const IndexStats& stats,
                            bool by_watcher, const AppError* error) {
  Json payload = Json::object();
  payload["workspace_id"] = workspace_id;
  payload["stats"] = index_stats_to_json(stats);
  if (by_watcher) payload["triggered_by"] = "watcher";
  if (error) payload["error"] = Json(app_error_to_json(*error));
  events.emit("indexing:complete", payload);
}

namespace {

// Whether the row key `path` is `place` or lies below it (whole components).
bool at_or_below(std::string_view path, std::string_view place) {
  if (!path.starts_with(place)) return false;
  if (path.size() == place.size()) return true;
  return place.ends_with('/') || path[place.size()] == '/';
}

// The rows of files the walk no longer finds (deleted, moved, now ignored), except those under a place
// it could not look at: a missing disk must not wipe an index.
std::vector<std::string> rows_to_remove(const std::vector<std::string>& stored, const SourceScan& scan) {
  std::set<std::string_view> found;
  for (const ScannedFile& entry : scan.files) found.insert(entry.file.path);
  std::vector<std::string> gone;
  for (const std::string& path : stored) {
    if (found.contains(path)) continue;
    const bool kept =
        std::any_of(scan.unavailable.begin(), scan.unavailable.end(),
                    [&](const UnavailablePlace& place) { return at_or_below(path, place.path); });
    if (!kept) gone.push_back(path);
  }
  return gone;
}

void send_file_error(const PipelineInput& input, const std::string& file, const std::string& text) {
  Json payload = Json::object();
  payload["workspace_id"] = input.workspace_id;
  payload["file"] = file;
  payload["error"] = text;
  input.events.emit("indexing:file_error", payload);
}

// A refusal for safety (a link out of the workspace, a system file, something that is not a regular
// file) also drops whatever an earlier run stored for the path, so its text is nowhere in the index.
bool purges_rows(const AppError& refusal) {
  return refusal.kind() == ErrorKind::invalid_path;
}

// The skip rule: a stored row with the same content hash whose last indexing succeeded.
bool unchanged(const std::optional<FileRecord>& stored, const FileCandidate& candidate) {
  return stored && stored->hash == candidate.hash && stored->status == FileStatus::indexed;
}

// Whether the loop will most likely index the file, asked before its turn. A guess only: the loop asks
// the database again when it gets there, and parses the file itself when the guess was wrong.
bool worth_parsing(const PipelineInput& input, const FileCandidate& candidate) {
  if (input.force) return true;
  auto stored = get_file_record(input.store, candidate.path);
  return stored && !unchanged(*stored, candidate);
}

}  // namespace

Result<IndexStats> run_pipeline(const PipelineInput& input) {
  const bool full_context = input.workspace.retrieval_mode == RetrievalMode::full_context;
  if (!full_context && !input.embedder) {
    return fail(AppError::other("embeddings retrieval mode requires an embed provider"));
  }

  Result<SourceScan> scan;
  {
    ScopedTiming timed(timing(input.timings, &PipelineTimings::collect));
    scan = scan_sources(input.workspace.sources);
  }
  if (!scan) return fail(std::move(scan).error());
  if (input.after_collect) input.after_collect(*scan);

  IndexProgress progress;
  progress.workspace_id = input.workspace_id;
  progress.total = scan->files.size();
  const auto send_progress = [&] {
    emit_indexing_progress(input.events, progress);
    if (input.report) {
      input.report->progress_sent = true;
      input.report->counts = IndexStats{progress.total, progress.indexed, progress.skipped, progress.errors};
    }
  };
  send_progress();

  {
    ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
    for (const UnavailablePlace& place : scan->unavailable) {
      const std::string text = app_error_fmt(place.error);
      log_warn(kLog, "source cannot be read; its indexed files are kept",
               {{"path", place.display_path}, {"error", text}});
      send_file_error(input, place.display_path, text);
    }
    auto stored = list_file_paths(input.store);
    if (!stored) {
      log_warn(kLog, "could not list indexed files", {{"error", app_error_fmt(stored.error())}});
    } else if (const auto gone = rows_to_remove(*stored, *scan); !gone.empty()) {
      if (auto removed = remove_file_rows(input.store, gone); !removed) {
        log_warn(kLog, "could not remove files that left the sources",
                 {{"error", app_error_fmt(removed.error())}});
      } else {
        log_info(kLog, "removed files that left the sources", {{"count", std::to_string(gone.size())}});
      }
    }
  }

  // Declared before the parsing threads, so it commits after they are gone, on every way out.
  IndexWriteBatch batch(input.store);
  const IndexOneInput one{input.store,   input.embedder.get(), input.workspace.embedding_dim,
                          input.rag,     full_context,         *input.token,
                          input.timings, input.limits,         &batch};
  // Files are parsed ahead on the workers; everything that is stored or sent still happens here, in list
  // order, exactly as when each file is parsed in its turn.
  const std::size_t workers = input.workers ? input.workers : default_index_workers();
  std::optional<ParseAhead> ahead;
  if (workers > 1 && scan->files.size() > 1) {
    try {
      ahead.emplace(
          scan->files, input.rag, workers, look_ahead_limits(workers), input.token,
          [&](std::size_t index) {
            ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
            return worth_parsing(input, scan->files[index].file);
          },
          input.limits);
    } catch (const std::system_error& e) {
      log_warn(kLog, "cannot start parsing threads; parsing each file in its turn", {{"error", e.what()}});
    }
  }
  for (std::size_t index = 0; index < scan->files.size(); ++index) {
    const ScannedFile& entry = scan->files[index];
    const FileCandidate& candidate = entry.file;
    if (input.token->is_cancelled()) return fail(AppError::cancelled());
    progress.current_file = candidate.display_path;
    send_progress();

    Status done;
    if (entry.refusal) {
      done = fail(*entry.refusal);
      if (purges_rows(*entry.refusal)) {
        if (auto removed = remove_file_rows(input.store, {candidate.path}); !removed) {
          log_warn(kLog, "could not remove a refused file", {{"error", app_error_fmt(removed.error())}});
        }
      }
    } else if (!input.force) {
      Result<std::optional<FileRecord>> stored;
      {
        ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
        stored = get_file_record(input.store, candidate.path);
      }
      if (!stored) {
        // Not knowing whether the file is unchanged is a failure of this file, not a reason to pay for
        // embedding it again; the next run looks again.
        done = fail(std::move(stored).error());
      } else if (unchanged(*stored, candidate)) {
        ++progress.skipped;
        ++progress.processed;
        send_progress();
        continue;
      }
    }

    if (done && !entry.refusal) {
      std::optional<PreparedFile> prepared = ahead ? ahead->take(index) : std::nullopt;
      if (!prepared) {
        done = index_one(candidate, one);
      } else {
        add_prepare_timings(input.timings, *prepared);
        done = prepared->chunks ? index_prepared(candidate, std::move(*prepared->chunks), one)
                                : Status(fail(std::move(prepared->chunks).error()));
      }
    }
    if (done) {
      ++progress.indexed;
    } else if (done.error().kind() == ErrorKind::cancelled) {
      return fail(std::move(done).error());
    } else {
      ++progress.errors;
      const std::string text = app_error_fmt(done.error());
      log_warn(kLog, "index error", {{"file", candidate.display_path}, {"error", text}});
      send_file_error(input, candidate.display_path, text);
      ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
      if (auto recorded = record_file_error(input.store, candidate.path, text); !recorded) {
        log_warn(kLog, "failed to record file error", {{"error", app_error_fmt(recorded.error())}});
      }
    }
    ++progress.processed;
    send_progress();
  }
  return IndexStats{progress.total, progress.indexed, progress.skipped, progress.errors};
}

}  // namespace tovik
