// Parsing and chunking of one file, guarded so that no failure escapes as an exception.
#include "indexer/prepare_file.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "core/path_key.hpp"
#include "indexer/file_extension.hpp"
#include "indexer/parsers.hpp"

namespace tovik {
namespace {

AppError abnormal_end(const char* what) {
  return AppError::other(std::string("join error: ") + what);
}

// What was found, open again for reading: the same file the walk hashed, or the reason it is not.
Result<DocumentFile> open_candidate(const FileCandidate& candidate, const std::filesystem::path& source) {
  OpenDocumentOptions options;
  if (candidate.inode != 0)
    options.expected = FileIdentity{candidate.device, candidate.inode, candidate.size};
  return DocumentFile::open(source, options);
}

PreparedFile prepare_unguarded(const FileCandidate& candidate, const RagConfig& rag,
                               const ParseOptions& options) {
  PreparedFile out;
  const auto parse_start = std::chrono::steady_clock::now();
  const std::filesystem::path source =
      candidate.read_path.empty() ? path_from_key(candidate.path) : candidate.read_path;
  const std::string extension =
      candidate.extension.empty() ? lower_extension(source).value_or("") : candidate.extension;
  Result<std::vector<ParsedSection>> sections = fail(AppError::unsupported_file_type(extension));
  if (is_supported_extension(extension)) {
    auto file = open_candidate(candidate, source);
    sections = file ? parse_document(*file, source, extension, options) : fail(std::move(file).error());
  }
  const auto chunk_start = std::chrono::steady_clock::now();
  out.parse = chunk_start - parse_start;
  if (!sections) {
    out.chunks = fail(std::move(sections).error());
    return out;
  }
  out.chunks = chunk_sections(*sections, rag.chunk_size_chars, rag.chunk_overlap_pct);
  out.chunk = std::chrono::steady_clock::now() - chunk_start;
  return out;
}

}  // namespace

PreparedFile prepare_file(const FileCandidate& candidate, const RagConfig& rag, const ParseOptions& options) {
  // The parsers return their failures as values; anything thrown below them (an allocation failure, a
  // library bug) is still turned into an error here rather than ending the job or a worker thread.
  try {
    return prepare_unguarded(candidate, rag, options);
  } catch (const std::exception& e) {
    return PreparedFile{fail(abnormal_end(e.what())), {}, {}};
  } catch (...) {
    return PreparedFile{fail(abnormal_end("parsing ended abnormally")), {}, {}};
  }
}

std::uint64_t prepared_bytes(const PreparedFile& prepared) {
  if (!prepared.chunks) return 0;
  std::uint64_t bytes = 0;
  for (const ChunkDraft& chunk : *prepared.chunks) bytes += chunk.text.size() + sizeof(ChunkDraft);
  return bytes;
}

}  // namespace tovik
