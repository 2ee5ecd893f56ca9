// The indexing pass of one workspace: indexing one file (parse, chunk, embed in batches, store in one
// transaction) and the loop over every file of the sources with its skip rule and progress events. Shared
// by the index_workspace command and the automatic re-index after folder changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "indexer/chunker.hpp"
#include "indexer/parse_limits.hpp"
#include "indexer/prepare_file.hpp"
#include "indexer/walker.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "settings/record.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"
#include "workspace/workspace_record.hpp"
#include "workspace/write_batch.hpp"

namespace tovik {

// Texts per embedding request.
inline constexpr std::size_t kEmbedBatchSize = 32;

// The counts of a finished run. Plain value.
struct IndexStats {
  std::uint64_t total = 0;
  std::uint64_t indexed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t errors = 0;
  bool operator==(const IndexStats&) const = default;
};

// The payload of "indexing:progress". `current_file` is absent only in the first event of a run.
struct IndexProgress {
  std::string workspace_id;
  std::uint64_t total = 0;
  std::uint64_t processed = 0;
  std::optional<std::string> current_file;
  std::uint64_t skipped = 0;
  std::uint64_t indexed = 0;
  std::uint64_t errors = 0;
};

// {"total", "indexed", "skipped", "errors"}.
Json index_stats_to_json(const IndexStats& stats);
// {"workspace_id", "total", "processed", "current_file", "skipped", "indexed", "errors"}.
Json index_progress_to_json(const IndexProgress& progress);

// Where the time of a run went, for measurements; every field is a running sum. Not thread-safe.
struct PipelineTimings {
  std::chrono::nanoseconds collect{0};  // walking the sources and hashing every file
  std::chrono::nanoseconds parse{0};
  std::chrono::nanoseconds chunk{0};
  std::chrono::nanoseconds embed{0};  // waiting for embedding requests
  std::chrono::nanoseconds store{0};  // skip lookups, row replacement and error records
};

// What index_one needs besides the file. `embedder` is null in the full-context mode. The references
// must outlive the call.
struct IndexOneInput {
  const IndexStore& store;
  EmbedProvider* embedder = nullptr;
  std::uint64_t embedding_dim = 0;
  const RagConfig& rag;
  bool full_context = false;
  const CancelToken& token;
  PipelineTimings* timings = nullptr;
  ParseLimits limits = {};
  PdfHelpers* pdf = nullptr;  // must outlive the call; a PDF gets a helper of its own when null
  // When given, the file's rows are written in its transaction, and the embedding requests are made
  // through its wait_outside, so that a slow provider does not keep the write lock.
  IndexWriteBatch* batch = nullptr;
};

// Parses, chunks and embeds one file, then replaces its rows in one transaction. Nothing is written
// before that transaction, so any failure leaves the previous rows. Errors: the parser's, the provider's,
// provider_api for a wrong number of vectors, embedding_dim_mismatch, cancelled (seen while a PDF is
// read, before each embedding batch, before the store and during it: a cancelled store is rolled back),
// sqlite, other.
Status index_one(const FileCandidate& candidate, const IndexOneInput& input);

// The rest of index_one for a file already parsed and chunked (prepare_file): embedding and storing.
Status index_prepared(const FileCandidate& candidate, std::vector<ChunkDraft> chunks,
                      const IndexOneInput& input);

// Adds a prepared file's parse and chunk times to the run's timings, when there are any.
void add_prepare_timings(PipelineTimings* timings, const PreparedFile& prepared);

// Pairs chunks and vectors by position; a missing vector (the full-context mode) gives an empty one. The
// chunk texts move into the rows, so a file's text is not held twice.
std::vector<ChunkRow> collect_chunk_rows(std::vector<ChunkDraft> chunks,
                                         std::vector<std::vector<float>> vectors,
                                         const FileCandidate& candidate);

// Sends "indexing:progress". Emission failures are the sink's concern; nothing is returned.
void emit_indexing_progress(EventSink& events, const IndexProgress& progress);

// How far a run got, for the terminal event of a run that fails or is cancelled after it started
// reporting progress.
struct RunReport {
  bool progress_sent = false;
  IndexStats counts;  // as in the last progress event
};

// Everything run_pipeline works with. The references must outlive the call.
struct PipelineInput {
  EventSink& events;
  std::string workspace_id;
  const Workspace& workspace;
  const IndexStore& store;
  std::shared_ptr<EmbedProvider> embedder;  // null in the full-context mode
  RagConfig rag;
  CancelTokenPtr token;
  bool force = false;
  PipelineTimings* timings = nullptr;
  RunReport* report = nullptr;  // filled as progress goes out, when given
  // Threads that parse files ahead of the loop; 0 for one per core, 1 to parse each file in its turn.
  // What is stored and sent is the same for every count.
  std::size_t workers = 0;
  ParseLimits limits = {};
  PdfHelpers* pdf = nullptr;  // the process's PDF text helpers; must outlive the call
  // For tests: called once the sources are walked and hashed, before the first file is read again.
  std::function<void(const SourceScan&)> after_collect = nullptr;
};

// The one terminal event of a run, "indexing:complete": {workspace_id, stats}, then "triggered_by":
// "watcher" for an automatic run, then "error": {kind, message} when the run failed or was cancelled
// after it had sent progress (stats then holds the counts reached). Whatever started a run, the front end
// sees its end.
void emit_indexing_complete(EventSink& events, const std::string& workspace_id, const IndexStats& stats,
                            bool by_watcher, const AppError* error = nullptr);

// Collects the workspace's files, skips those stored with the same hash and status indexed, and those
// whose last read failed on a parse bound with the same hash (unless `force`), indexes the others and
// records their failures (a bound failure is remembered with the file's hash). Files are parsed ahead on
// `workers` threads and embedded, stored and reported on the caller's thread in list order, except that
// a file still being parsed when its turn comes is set aside and handled once it is ready, so the files
// after it do not wait for it. Sends 2n+1 progress events for n files, "indexing:file_error" for each
// failed file. The run's start and how it ended (complete, cancelled, failed) are recorded in the index
// (index_run.hpp), the end once every write of the run is committed. Errors: other (embeddings mode
// without a provider, nothing recorded), the collection's error, cancelled (checked before each file and
// between embedding batches).
Result<IndexStats> run_pipeline(const PipelineInput& input);

}  // namespace tovik
