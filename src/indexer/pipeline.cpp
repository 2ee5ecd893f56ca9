// The indexing pass: one file end to end, and the loop over a workspace's files.
#include "indexer/pipeline.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "core/time.hpp"
#include "indexer/parse_ahead.hpp"
#include "workspace/bound_failures.hpp"
#include "workspace/index_run.hpp"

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
      // The rows of the files before this one may still be open in the run's write batch: a provider that
      // is slow to answer must not keep the index's write lock meanwhile.
      const auto request = [&] { batch = input.embedder->embed(texts); };
      if (input.batch) {
        input.batch->wait_outside(request);
      } else {
        request();
      }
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
  PreparedFile prepared =
      prepare_file(candidate, input.rag, ParseOptions{input.limits, &input.token, input.pdf});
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

enum class Turn { index, unchanged, failed_on_bound };

// What the loop does with a file that is not refused: index it, or skip it because it is stored
// unchanged or because its last read failed on a bound and it has not changed since. Errors: sqlite.
Result<Turn> file_turn(const PipelineInput& input, const FileCandidate& candidate) {
  if (input.force) return Turn::index;
  ScopedTiming timed(timing(input.timings, &PipelineTimings::store));
  auto stored = get_file_record(input.store, candidate.path);
  if (!stored) return fail(std::move(stored).error());
  if (unchanged(*stored, candidate)) return Turn::unchanged;
  if (*stored && (*stored)->status == FileStatus::error) {
    auto bound = failed_on_bound(input.store, candidate.path, candidate.hash);
    if (!bound) return fail(std::move(bound).error());
    if (*bound) return Turn::failed_on_bound;
  }
  return Turn::index;
}

// Whether the loop will most likely index the file, asked before its turn. A guess only: the loop asks
// the database again when it gets there, and parses the file itself when the guess was wrong.
bool worth_parsing(const PipelineInput& input, const FileCandidate& candidate) {
  auto turn = file_turn(input, candidate);
  return turn && *turn == Turn::index;
}

// The loop of run_pipeline over the scanned files, with its counts and events.
class FileLoop {
 public:
  FileLoop(const PipelineInput& input, const SourceScan& scan, const IndexOneInput& one)
      : input_(input), scan_(scan), one_(one) {
    progress_.workspace_id = input.workspace_id;
    progress_.total = scan.files.size();
  }

  void send_progress() {
    emit_indexing_progress(input_.events, progress_);
    if (input_.report) {
      input_.report->progress_sent = true;
      input_.report->counts =
          IndexStats{progress_.total, progress_.indexed, progress_.skipped, progress_.errors};
    }
  }

  Result<IndexStats> run(ParseAhead* ahead) {
    const std::size_t count = scan_.files.size();
    std::size_t position = 0;
    std::size_t set_aside = 0;
    while (true) {
      if (input_.token->is_cancelled()) return fail(AppError::cancelled());
      // A file set aside whose parse has finished goes first; once every file has had its turn, the
      // loop waits for those still being parsed.
      if (ahead && set_aside > 0) {
        // Waiting for a slow file (up to its time bound) must not hold the write lock meanwhile.
        if (position >= count) commit_batch();
        if (auto ready = ahead->take_set_aside(position >= count)) {
          --set_aside;
          if (auto ended = index_file(ready->first, std::move(ready->second)); !ended)
            return fail(std::move(ended).error());
          continue;
        }
      }
      if (position >= count) break;
      const std::size_t index = position++;
      const ScannedFile& entry = scan_.files[index];
      if (entry.refusal) {
        begin(index);
        if (purges_rows(*entry.refusal)) {
          if (auto removed = remove_file_rows(input_.store, {entry.file.path}); !removed) {
            log_warn(kLog, "could not remove a refused file", {{"error", app_error_fmt(removed.error())}});
          }
        }
        if (auto ended = finish(index, fail(*entry.refusal)); !ended) return fail(std::move(ended).error());
        continue;
      }
      auto turn = file_turn(input_, entry.file);
      if (!turn) {
        // Not knowing whether the file is unchanged is a failure of this file, not a reason to pay for
        // embedding it again; the next run looks again.
        begin(index);
        if (auto ended = finish(index, fail(std::move(turn).error())); !ended)
          return fail(std::move(ended).error());
        continue;
      }
      if (*turn != Turn::index) {
        if (*turn == Turn::failed_on_bound) {
          log_debug(kLog, "not read again: its last read failed on a bound and it has not changed",
                    {{"file", entry.file.display_path}});
        }
        begin(index);
        ++progress_.skipped;
        ++progress_.processed;
        send_progress();
        continue;
      }
      if (ahead && !ahead->ready(index)) {
        ahead->set_aside(index);
        ++set_aside;
        continue;
      }
      std::optional<PreparedFile> prepared = ahead ? ahead->take(index) : std::nullopt;
      if (auto ended = index_file(index, std::move(prepared)); !ended) return fail(std::move(ended).error());
    }
    return IndexStats{progress_.total, progress_.indexed, progress_.skipped, progress_.errors};
  }

 private:
  // The progress event before a file.
  void begin(std::size_t index) {
    progress_.current_file = scan_.files[index].file.display_path;
    send_progress();
  }

  // Embeds and stores a file parsed ahead (or parses it here when it was not). Fails only when cancelled.
  Status index_file(std::size_t index, std::optional<PreparedFile> prepared) {
    const FileCandidate& candidate = scan_.files[index].file;
    begin(index);
    Status done;
    if (!prepared) {
      // Parsing here may take up to a file's time bound; the rows stored so far are committed first.
      commit_batch();
      done = index_one(candidate, one_);
    } else {
      add_prepare_timings(input_.timings, *prepared);
      done = prepared->chunks ? index_prepared(candidate, std::move(*prepared->chunks), one_)
                              : Status(fail(std::move(prepared->chunks).error()));
    }
    return finish(index, std::move(done));
  }

  // Commits what the batch holds (a failure is logged: those files are indexed again by the next run).
  void commit_batch() {
    if (one_.batch) one_.batch->commit_before_wait();
  }

  // Counts and reports how a file ended; a cancellation ends the run instead.
  Status finish(std::size_t index, Status done) {
    const FileCandidate& candidate = scan_.files[index].file;
    if (done) {
      ++progress_.indexed;
    } else if (done.error().kind() == ErrorKind::cancelled) {
      return done;
    } else {
      ++progress_.errors;
      record_failure(candidate, done.error());
    }
    ++progress_.processed;
    send_progress();
    return {};
  }

  void record_failure(const FileCandidate& candidate, const AppError& error) {
    // A file that hit a bound would hit it again: it is remembered with its content and read again only
    // once it changes (or a forced run asks for it).
    const bool bound = is_bound_error(error);
    std::string text = app_error_fmt(error);
    if (bound) text += " (not read again until the file changes)";
    log_warn(kLog, "index error", {{"file", candidate.display_path}, {"error", text}});
    send_file_error(input_, candidate.display_path, text);
    ScopedTiming timed(timing(input_.timings, &PipelineTimings::store));
    if (auto recorded = record_file_error(input_.store, candidate.path, text); !recorded) {
      log_warn(kLog, "failed to record file error", {{"error", app_error_fmt(recorded.error())}});
      return;
    }
    Status kept = bound ? remember_bound_failure(input_.store, candidate.path, candidate.hash)
                        : forget_bound_failure(input_.store, candidate.path);
    if (!kept) log_warn(kLog, "failed to record file error", {{"error", app_error_fmt(kept.error())}});
  }

  const PipelineInput& input_;
  const SourceScan& scan_;
  const IndexOneInput& one_;
  IndexProgress progress_;
};

// The pass itself, from the walk to the last file; every write it makes is committed when it returns.
Result<IndexStats> run_pass(const PipelineInput& input, bool full_context) {
  Result<SourceScan> scan;
  {
    ScopedTiming timed(timing(input.timings, &PipelineTimings::collect));
    scan = scan_sources(input.workspace.sources);
  }
  if (!scan) return fail(std::move(scan).error());
  if (input.after_collect) input.after_collect(*scan);

  // Declared before the parsing threads, so it commits after they are gone, on every way out.
  IndexWriteBatch batch(input.store);
  const IndexOneInput one{input.store,   input.embedder.get(), input.workspace.embedding_dim,
                          input.rag,     full_context,         *input.token,
                          input.timings, input.limits,         input.pdf,
                          &batch};
  FileLoop loop(input, *scan, one);
  loop.send_progress();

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

  // Files are parsed ahead on the workers; everything that is stored or sent still happens here.
  const std::size_t workers = input.workers ? input.workers : default_index_workers();
  std::optional<ParseAhead> ahead;
  if (workers > 1 && scan->files.size() > 1) {
    try {
      ahead.emplace(
          scan->files, input.rag, workers, look_ahead_limits(workers), input.token,
          [&](std::size_t index) { return worth_parsing(input, scan->files[index].file); },
          ParseOptions{input.limits, nullptr, input.pdf});
    } catch (const std::system_error& e) {
      log_warn(kLog, "cannot start parsing threads; parsing each file in its turn", {{"error", e.what()}});
    }
  }
  Result<IndexStats> stats = loop.run(ahead ? &*ahead : nullptr);
  // A cancelled run leaves the parsing threads finishing the file each is reading, which they are waited
  // for below: the rows stored so far are committed first.
  batch.commit_before_wait();
  return stats;
}

RunEnd run_end(const Result<IndexStats>& stats) {
  if (stats) return RunEnd::complete;
  return stats.error().kind() == ErrorKind::cancelled ? RunEnd::cancelled : RunEnd::failed;
}

}  // namespace

Result<IndexStats> run_pipeline(const PipelineInput& input) {
  const bool full_context = input.workspace.retrieval_mode == RetrievalMode::full_context;
  if (!full_context && !input.embedder) {
    return fail(AppError::other("embeddings retrieval mode requires an embed provider"));
  }
  // The run's start and end are recorded around the pass, so that one the process did not live to end
  // stays unfinished. Failing to record them costs only that record, never the run.
  auto run = record_run_start(input.store);
  if (!run) log_warn(kLog, "could not record the run's start", {{"error", app_error_fmt(run.error())}});
  Result<IndexStats> stats = run_pass(input, full_context);
  if (run) {
    if (auto ended = record_run_end(input.store, *run, run_end(stats)); !ended) {
      log_warn(kLog, "could not record the run's end", {{"error", app_error_fmt(ended.error())}});
    }
  }
  return stats;
}

}  // namespace tovik
