// The rows indexing writes into an index database: one `files` row per source file and the file's chunks
// in `chunks` and `chunks_fts`, plus the byte format of stored embedding vectors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Stored as its text in files.status. Reading back: exactly "indexed" or "error", anything else pending.
enum class FileStatus { pending, indexed, error };

FileStatus file_status_from_text(std::string_view text);

// One `files` row. `mtime` is whole Unix seconds, `indexed_at` Unix milliseconds.
struct FileRecord {
  std::string path;
  std::string hash;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::optional<std::int64_t> indexed_at;
  std::int64_t chunk_count = 0;
  FileStatus status = FileStatus::pending;
  std::optional<std::string> error;
};

// One chunk to insert; it gets a fresh UUID when stored. `vector` is empty when the workspace keeps none.
struct ChunkRow {
  std::string file_path;
  std::string file_hash;
  std::int64_t chunk_index = 0;
  std::optional<std::int64_t> page;
  std::string text;
  std::vector<float> vector;
};

// The floats in order, each as 4 little-endian IEEE 754 bytes; an empty list gives an empty blob.
std::string vector_to_blob(const std::vector<float>& vector);
// The inverse; a blob whose length is not a multiple of 4 gives an empty list.
std::vector<float> vector_from_blob(std::string_view bytes);

// The row for `path`, or nothing when there is none. A database error (a locked or busy database) is an
// error, kind sqlite: it must not make an unchanged file look never indexed and be embedded again.
Result<std::optional<FileRecord>> get_file_record(const IndexStore& store, std::string_view path);

// Every `files` path, in byte order. Kind sqlite on failure.
Result<std::vector<std::string>> list_file_paths(const IndexStore& store);

// In one transaction, removes everything stored for each path: its `files` row, chunks, full-text rows
// and vectors, the relations first extracted from its chunks and (through the foreign keys) their
// mentions and processed marks; entities this leaves with no mention and no relation go too. On failure
// (kind sqlite) nothing changes.
Status remove_file_rows(const IndexStore& store, const std::vector<std::string>& paths);

// Marks `path` as failed with `message`. A new path gets an empty hash and zero counts; an existing row
// keeps its hash, sizes, indexed_at, count and chunks. Kind sqlite on failure.
Status record_file_error(const IndexStore& store, std::string_view path, std::string_view message);

// In one transaction: removes the file's chunks and full-text rows, upserts `file` with status indexed
// and no error, and inserts `chunks` in order with new ids. `cancel`, when given, is looked at before
// each chunk: a cancelled store ends with kind cancelled. On failure (kind sqlite, or cancelled) the
// transaction is rolled back and nothing changes.
Status replace_file_chunks(const IndexStore& store, const FileRecord& file,
                           const std::vector<ChunkRow>& chunks, const CancelToken* cancel = nullptr);

}  // namespace tovik
