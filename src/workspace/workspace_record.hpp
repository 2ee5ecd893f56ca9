// The Workspace record (one registry row) and its retrieval mode, with their JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "workspace/source.hpp"

namespace tovik {

enum class RetrievalMode { embeddings, full_context };

// "embeddings" or "full_context".
std::string_view retrieval_mode_text(RetrievalMode mode);
// Exactly "full_context" is full_context; any other text (empty included) is embeddings, as stored rows
// are read.
RetrievalMode retrieval_mode_from_stored(std::string_view text);
// The strict form for argument records: only the two texts; anything else gives nothing.
std::optional<RetrievalMode> retrieval_mode_parse(std::string_view text);

// One registry row; `data_dir` and the source paths are in display form. Plain value; copy freely.
struct Workspace {
  std::string id;
  std::string name;
  std::vector<WorkspaceSource> sources;
  std::string data_dir;
  RetrievalMode retrieval_mode = RetrievalMode::embeddings;
  std::string embedding_provider;
  std::string embedding_model;
  std::uint64_t embedding_dim = 0;
  std::int64_t created_at = 0;
};

// The nine members in declared order; sources as an array of source objects.
Json workspace_to_json(const Workspace& workspace);

}  // namespace tovik
