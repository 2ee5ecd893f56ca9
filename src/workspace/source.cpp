// The JSON form of workspace sources, as stored in the registry's "sources" column and sent by the page.
#include "workspace/source.hpp"

#include "core/text.hpp"

namespace tovik {

Json source_to_json(const WorkspaceSource& source) {
  Json out = Json::object();
  if (source.kind == SourceKind::folder) {
    out["kind"] = "folder";
    out["path"] = source.path;
  } else {
    out["kind"] = "files";
    out["paths"] = source.paths;
  }
  return out;
}

std::expected<WorkspaceSource, std::string> source_from_json(const Json& value) {
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(json_type_name(value)) + ", expected a map");
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) return std::unexpected(std::string("invalid type for `kind`, expected a string"));
  WorkspaceSource out;
  ArgReader reader(value);
  const std::string tag = kind->get<std::string>();
  if (tag == "folder") {
    out.kind = SourceKind::folder;
    reader.req("path", out.path);
  } else if (tag == "files") {
    out.kind = SourceKind::files;
    reader.req("paths", out.paths);
  } else {
    return std::unexpected("unknown variant `" + tag + "`, expected `folder` or `files`");
  }
  if (auto done = reader.finish(); !done) return std::unexpected(done.error());
  return out;
}

Result<std::string> sources_to_json(const std::vector<WorkspaceSource>& sources) {
  Json list = Json::array();
  for (const WorkspaceSource& source : sources) {
    // The writer would silently replace bad bytes; a stored path must stay the path the user gave.
    if (!is_valid_utf8(source.path)) return fail(AppError::json("path contains invalid UTF-8 characters"));
    for (const std::string& p : source.paths) {
      if (!is_valid_utf8(p)) return fail(AppError::json("path contains invalid UTF-8 characters"));
    }
    list.push_back(source_to_json(source));
  }
  return to_json_text(list);
}

}  // namespace tovik
