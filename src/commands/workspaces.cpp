// The workspace commands: read the argument record, call the workspace service, answer JSON.
#include "commands/workspaces.hpp"

#include <filesystem>
#include <optional>

#include "core/text.hpp"
#include "rag/vector_cache.hpp"
#include "settings/record.hpp"
#include "workspace/creation.hpp"
#include "workspace/index_db.hpp"
#include "workspace/registry_rows.hpp"
#include "workspace/stats.hpp"
#include "workspace/workspace_ops.hpp"

namespace tovik {
namespace commands::workspaces {
namespace {

// The text has no location; callers add " at `key`" where there is a key to name.
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + std::string(json_type_name(value)) + ", expected " + std::string(expected);
}

// One SourceInput: {"kind": "folder", "path"} or {"kind": "files", "paths"}; other keys are ignored.
std::expected<WorkspaceSource, std::string> read_source_input(const Json& value) {
  // The tag is settled before the payload: the value must be an object, then `kind` must be
  // present, a string and a known name. A null `kind` is therefore a type error, not a missing
  // field.
  if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum SourceInput"));
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) return std::unexpected(invalid_type(*kind, "variant identifier"));
  const std::string tag = kind->get<std::string>();
  WorkspaceSource out;
  ArgReader reader(value);
  if (tag == "folder") {
    out.kind = SourceKind::folder;
    reader.req("path", out.path);
  } else if (tag == "files") {
    out.kind = SourceKind::files;
    reader.req("paths", out.paths);
  } else {
    return std::unexpected("unknown variant `" + tag + "`, expected `folder` or `files`");
  }
  // The variant is added to the reader's text, and `read_sources` then adds the key. A folder
  // without a path ends as "missing field `path` (struct variant SourceInput::Folder) at
  // `sources`".
  if (auto done = reader.finish(); !done) {
    const char* variant = out.kind == SourceKind::folder ? "struct variant SourceInput::Folder"
                                                         : "struct variant SourceInput::Files";
    return std::unexpected(done.error() + " (" + variant + ")");
  }
  return out;
}

// Expects an object, which both callers check first. The first bad item ends the reading and its
// position isn't given. An empty array is accepted here and yields no sources.
std::expected<std::vector<WorkspaceSource>, std::string> read_sources(const Json& value) {
  auto it = value.find("sources");
  if (it == value.end()) return std::unexpected(std::string("missing field `sources`"));
  if (!it->is_array()) return std::unexpected(invalid_type(*it, "a sequence") + " at `sources`");
  std::vector<WorkspaceSource> out;
  for (const Json& item : *it) {
    auto source = read_source_input(item);
    if (!source) return std::unexpected(source.error() + " at `sources`");
    out.push_back(std::move(*source));
  }
  return out;
}

}  // namespace

// Fields are checked in the order name, sources, retrieval mode, embedding provider, and the first
// problem is the one returned. On failure `out` may be partly filled, so callers must not use it.
std::expected<void, std::string> read_args(const Json& value, CreateWorkspaceArgs& out) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct CreateWorkspaceArgs"));
  ArgReader reader(value);
  reader.req("name", out.name);
  // `read_sources` works outside the reader, so a bad name has to be returned here; otherwise a
  // sources error would hide it.
  if (auto done = reader.finish(); !done) return done;
  auto sources = read_sources(value);
  if (!sources) return std::unexpected(sources.error());
  out.sources = std::move(*sources);
  // Missing and null both keep the default already in `out`. Any other value must be a string that
  // `retrieval_mode_parse` accepts.
  if (auto mode = value.find("retrieval_mode"); mode != value.end() && !mode->is_null()) {
    if (!mode->is_string())
      return std::unexpected(invalid_type(*mode, "variant identifier") + " at `retrieval_mode`");
    auto parsed = retrieval_mode_parse(mode->get<std::string>());
    if (!parsed) {
      return std::unexpected("unknown variant `" + mode->get<std::string>() +
                             "`, expected `embeddings` or `full_context` at `retrieval_mode`");
    }
    out.retrieval_mode = *parsed;
  }
  // The optional stays empty when the key is missing or null. A blank string is stored as it came,
  // since only names with visible text are compared with the known providers below.
  reader.opt("embedding_provider", out.embedding_provider);
  // A provider the page names must be one there is; a blank one means the settings' active provider.
  if (reader.ok() && out.embedding_provider && !trim_white_space(*out.embedding_provider).empty()) {
    // The problem goes through the reader, so the `finish` below returns it like any other field
    // error.
    if (auto unknown = unknown_provider_text(*out.embedding_provider))
      reader.fail(*unknown + " at `embedding_provider`");
  }
  return reader.finish();
}

// The id is finished before the sources are read, so with both wrong the id's error is reported.
std::expected<void, std::string> read_args(const Json& value, AddSourcesArgs& out) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct AddSourcesArgs"));
  ArgReader reader(value);
  reader.req("id", out.id);
  if (auto done = reader.finish(); !done) return done;
  auto sources = read_sources(value);
  if (!sources) return std::unexpected(sources.error());
  out.sources = std::move(*sources);
  return {};
}

std::expected<void, std::string> read_args(const Json& value, DeleteWorkspaceArgs& out) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct DeleteWorkspaceArgs"));
  ArgReader reader(value);
  reader.req("id", out.id);
  // A missing or null flag leaves the record's default of true, so the index is kept only when the
  // caller sends an explicit false.
  reader.opt("delete_index", out.delete_index);
  return reader.finish();
}

// ArgReader accepts only objects, so the bare string is checked by hand.
std::expected<void, std::string> read_args(const Json& value, WorkspaceIdArg& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out.id = value.get<std::string>();
  return {};
}

namespace {

Json workspace_result(const Workspace& ws) {
  Json out = Json::object();
  out["workspace"] = workspace_to_json(ws);
  return out;
}

// Either the whole list is answered or an error; there is no partial result. No workspaces gives
// an empty array, not null.
Result<Json> list_workspaces(CommandContext& ctx) {
  auto all = list_workspace_records(*ctx.state.workspaces);
  if (!all) return fail(std::move(all).error());
  Json out = Json::array();
  for (const Workspace& ws : *all) out.push_back(workspace_to_json(ws));
  return out;
}

// The record is taken by value so that its strings and sources can be moved into the request.
Result<Json> create_workspace(CommandContext& ctx, CreateWorkspaceArgs args) {
  NewWorkspaceRequest request{std::move(args.name), std::move(args.sources), args.retrieval_mode,
                              std::move(args.embedding_provider)};
  // Settings are passed as a callback, so the snapshot is taken when the service asks for it. The
  // callback refers to `ctx` and is valid only while this command runs.
  auto ws = create_new_workspace(
      *ctx.state.workspaces, request, [&ctx] { return ctx.state.settings->snapshot(); },
      ctx.services.secrets);
  if (!ws) return fail(std::move(ws).error());
  return workspace_result(*ws);
}

// The event is recorded only when the sources were added.
Result<Json> add_workspace_sources(CommandContext& ctx, const AddSourcesArgs& args) {
  auto ws = add_sources_to_workspace(*ctx.state.workspaces, args.id, args.sources);
  if (!ws) return fail(std::move(ws).error());
  Json data = Json::object();
  data["workspace_id"] = args.id;
  // This counts the sources of the returned workspace, not the ones in this request: a returned
  // workspace holding five sources records 5 even if the request named two.
  data["source_count"] = static_cast<std::uint64_t>(ws->sources.size());
  ctx.state.telemetry->record_event("workspace_sources_added", std::move(data));
  return workspace_result(*ws);
}

// The order matters: stop the background work, note the data path, delete the entry, drop the
// cached vectors, and only then report a failed deletion. Job tokens and watchers are looked up
// here by workspace id.
Result<Json> delete_workspace(CommandContext& ctx, const DeleteWorkspaceArgs& args) {
  // A running job or watcher of the workspace is stopped first, also when the id turns out unknown.
  if (auto token = ctx.state.job_tokens->remove(args.id); token && *token) (*token)->cancel();
  (void)ctx.state.watchers->remove(args.id);  // dropping the handle stops the watcher
  // The path is derived from the workspace's record, so it must be taken before the entry is
  // deleted. If the lookup fails it stays empty and no cache is dropped.
  std::optional<std::filesystem::path> data_path;
  if (auto ws = get_workspace(*ctx.state.workspaces, args.id))
    data_path = workspace_data_path(*ctx.state.workspaces, *ws);
  // The result is kept rather than returned at once, so the cached vectors are dropped even when
  // the deletion fails.
  auto deleted = delete_workspace_entry(*ctx.state.workspaces, args.id, args.delete_index);
  // The workspace's cached vectors go with it, also when its index folder is left on disk.
  if (data_path) ctx.state.vector_cache->drop_under(*data_path);
  if (!deleted) return fail(std::move(deleted).error());
  return Json(nullptr);
}

// The id leads to the record, the record to its data path, and the path to the index database. A
// failure at any of these steps, or in the counting, is returned as the command's error.
Result<Json> get_workspace_stats(CommandContext& ctx, const WorkspaceIdArg& args) {
  auto ws = get_workspace(*ctx.state.workspaces, args.id);
  if (!ws) return fail(std::move(ws).error());
  auto store = open_index_db(workspace_data_path(*ctx.state.workspaces, *ws));
  if (!store) return fail(std::move(store).error());
  auto stats = index_stats(*store);
  if (!stats) return fail(std::move(stats).error());
  return workspace_stats_to_json(*stats);
}

}  // namespace
}  // namespace commands::workspaces

void register_workspaces_commands(CommandRegistry& registry) {
  namespace cw = commands::workspaces;
  registry.add("list_workspaces", without_args([](CommandContext& ctx) { return cw::list_workspaces(ctx); }));
  registry.add("create_workspace",
               with_args<cw::CreateWorkspaceArgs>([](CommandContext& ctx, cw::CreateWorkspaceArgs args) {
                 // The record is moved on because `create_workspace` takes it by value; the other
                 // handlers only read theirs.
                 return cw::create_workspace(ctx, std::move(args));
               }));
  registry.add("add_workspace_sources",
               with_args<cw::AddSourcesArgs>([](CommandContext& ctx, cw::AddSourcesArgs args) {
                 return cw::add_workspace_sources(ctx, args);
               }));
  registry.add("delete_workspace",
               with_args<cw::DeleteWorkspaceArgs>([](CommandContext& ctx, cw::DeleteWorkspaceArgs args) {
                 return cw::delete_workspace(ctx, args);
               }));
  registry.add("get_workspace_stats",
               with_args<cw::WorkspaceIdArg>([](CommandContext& ctx, cw::WorkspaceIdArg args) {
                 return cw::get_workspace_stats(ctx, args);
               }));
}

}  // namespace tovik
