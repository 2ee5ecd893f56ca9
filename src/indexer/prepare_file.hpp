// The part of indexing one file that needs nothing but the file: parsing and chunking. It touches no
// database and no provider, so it may run on any thread, ahead of the file's turn to be stored.
#pragma once

#include <chrono>
#include <vector>

#include "core/error.hpp"
#include "indexer/chunker.hpp"
#include "indexer/parse_limits.hpp"
#include "indexer/walker.hpp"
#include "settings/record.hpp"

namespace tovik {

// One file parsed and cut into chunks, or the reason it could not be. Plain value.
struct PreparedFile {
  Result<std::vector<ChunkDraft>> chunks;
  std::chrono::nanoseconds parse{0};
  std::chrono::nanoseconds chunk{0};
};

// Parses the candidate (from its read path when set) and chunks its sections with the chunk settings of
// `rag`. The file is opened once, without following a final link, and when the walk recorded which file
// it hashed, only that same file at that same size is read: a file swapped for a link, a FIFO or another
// file since the walk is refused. Never throws: anything thrown below the parsers or the chunker becomes
// an `other` error that starts with "join error: ". Errors: the open's, the parser's (limits of `options`
// included), cancelled, other.
PreparedFile prepare_file(const FileCandidate& candidate, const RagConfig& rag,
                          const ParseOptions& options = {});

// The bytes a prepared file holds in memory (its chunk texts), for the look-ahead's budget.
std::uint64_t prepared_bytes(const PreparedFile& prepared);

}  // namespace tovik
