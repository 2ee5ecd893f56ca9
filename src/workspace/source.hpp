// WorkspaceSource: one source of a workspace, a folder or a list of files, tagged by "kind" on the wire.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace tovik {

enum class SourceKind { folder, files };

// A plain record: `path` is used by a folder source, `paths` by a files source.
struct WorkspaceSource {
  SourceKind kind = SourceKind::folder;
  std::string path;
  std::vector<std::string> paths;
  bool operator==(const WorkspaceSource&) const = default;
};

// {"kind": "folder", "path": ...} or {"kind": "files", "paths": [...]}.
Json source_to_json(const WorkspaceSource& source);
// Reads the same shape; the error text names the fault.
std::expected<WorkspaceSource, std::string> source_from_json(const Json& value);
// The compact JSON text of the list; kind json when a path is not valid UTF-8.
Result<std::string> sources_to_json(const std::vector<WorkspaceSource>& sources);

}  // namespace tovik
