// JSON form and mode texts of the Workspace record.
#include "workspace/workspace_record.hpp"

namespace tovik {

// The views refer to string literals, so callers may keep them without a lifetime concern.
std::string_view retrieval_mode_text(RetrievalMode mode) {
  return mode == RetrievalMode::full_context ? "full_context" : "embeddings";
}

// Never fails, so a row with an unknown mode text can still be loaded; "Full_Context" reads as
// embeddings because the comparison is exact.
RetrievalMode retrieval_mode_from_stored(std::string_view text) {
  return text == "full_context" ? RetrievalMode::full_context : RetrievalMode::embeddings;
}

// Unlike the stored form, this lets the caller tell a mistyped mode from a real choice:
// "Full_Context" gives nothing here.
std::optional<RetrievalMode> retrieval_mode_parse(std::string_view text) {
  if (text == "embeddings") return RetrievalMode::embeddings;
  if (text == "full_context") return RetrievalMode::full_context;
  return std::nullopt;
}

// Builds the source objects with source_to_json, so each holds either "path" or "paths" according
// to its kind.
Json workspace_to_json(const Workspace& workspace) {
  Json sources = Json::array();
  for (const WorkspaceSource& source : workspace.sources) sources.push_back(source_to_json(source));
  Json out = Json::object();
  out["id"] = workspace.id;
  out["name"] = workspace.name;
  out["sources"] = std::move(sources);
  out["data_dir"] = workspace.data_dir;
  out["retrieval_mode"] = std::string(retrieval_mode_text(workspace.retrieval_mode));
  out["embedding_provider"] = workspace.embedding_provider;
  out["embedding_model"] = workspace.embedding_model;
  out["embedding_dim"] = workspace.embedding_dim;
  out["created_at"] = workspace.created_at;
  return out;
}

}  // namespace tovik
