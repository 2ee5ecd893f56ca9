// The slides commands: read the record, resolve the workspace, run the store's file work, answer JSON.
#include "commands/slides.hpp"

#include <filesystem>
#include <utility>

#include "commands/export_file.hpp"
#include "core/fs.hpp"
#include "core/json_pretty.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/export_bytes.hpp"
#include "slides/custom_themes.hpp"
#include "slides/history.hpp"
#include "slides/join_error.hpp"
#include "slides/store.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::slides {
namespace {

namespace fs = std::filesystem;

// Lets the read_args overloads return a message of their own at once, without going through the
// reader's finish().
std::expected<void, std::string> arg_fault(std::string message) {
  return std::unexpected(std::move(message));
}

// A required member for a nested reader; nullptr after recording a missing key.
const Json* required_member(ArgReader& r, std::string_view key) {
  // A reader that has already failed keeps its earlier message, because fail is called only while
  // r.ok() holds. Callers may therefore treat nullptr as "stop reading" and let finish() report
  // the cause.
  const Json* member = r.member(key);
  if (r.ok() && !member) r.fail("missing field `" + std::string(key) + "`");
  return r.ok() ? member : nullptr;
}

// The workspace is looked up before its path is built, so an id that get_workspace refuses ends
// the command before any deck file work starts.
Result<fs::path> data_folder(CommandContext& ctx, std::string_view workspace_id) {
  auto workspace = get_workspace(*ctx.state.workspaces, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace).error());
  return workspace_data_path(*ctx.state.workspaces, *workspace);
}

Result<Json> slides_list(CommandContext& ctx, const WorkspaceArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  // The lambda captures locals by reference, which holds because run_slide_work hands back the
  // lambda's result and so has finished with it on return. The other commands here rely on the
  // same thing.
  auto index = run_slide_work("list join error", [&] { return read_index(*data); });
  if (!index) return std::unexpected(index.error());
  Json out = Json::array();
  // Summaries come straight from the index, in its order; no deck is loaded for the list.
  for (const SlideDeckSummary& s : *index) out.push_back(summary_to_value(s));
  return out;
}

Result<Json> slides_get(CommandContext& ctx, const DeckArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  auto deck = run_slide_work("load join error", [&] { return load_deck(*data, args.id); });
  if (!deck) return std::unexpected(deck.error());
  return deck_to_value(*deck);
}

// Takes the record by value because the deck is stamped in place before it is stored. The reply is
// the summary from save_deck, not the whole deck.
Result<Json> slides_save(CommandContext& ctx, SaveArgs args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  // One clock reading serves both stamps, so a new deck starts with created_at equal to
  // updated_at. A created_at of 0 means "not set yet"; any other value from the page is kept.
  const std::int64_t now = now_unix_ms();
  SlideDeck& deck = args.deck;
  if (deck.created_at == 0) deck.created_at = now;
  deck.updated_at = now;
  deck.version = 1;  // editor saves restart the version; history keeps earlier states
  // A deck belongs to the workspace it is saved in, whatever the page's copy says.
  deck.workspace_id = args.workspace_id;
  // Read from the settings at each save, so a changed history limit counts from the next save on,
  // without a restart.
  const std::size_t keep = kept_snapshots(ctx.state.settings->snapshot().slides.keep_history_versions);
  auto summary =
      run_slide_work("save join error", [&] { return save_deck(*data, deck, args.take_snapshot, keep); });
  if (!summary) return std::unexpected(summary.error());
  return summary_to_value(*summary);
}

// Success carries no data, so the reply is JSON null; slides_delete_theme and slides_export_write
// answer the same way.
Result<Json> slides_delete(CommandContext& ctx, const DeckArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  auto deleted = run_slide_work("delete join error", [&] { return delete_deck_files(*data, args.id); });
  if (!deleted) return std::unexpected(deleted.error());
  return Json(nullptr);
}

Result<Json> slides_history_list(CommandContext& ctx, const HistoryArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  auto entries = run_slide_work("history join error", [&] { return list_deck_history(*data, args.id); });
  if (!entries) return std::unexpected(entries.error());
  Json out = Json::array();
  for (const DeckHistoryEntry& e : *entries) out.push_back(history_entry_to_value(e));
  return out;
}

// Replies with the whole restored deck, unlike slides_save, so the page can show it without a
// second slides_get.
Result<Json> slides_history_restore(CommandContext& ctx, const RestoreArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  // The time and the history limit are both fixed before the file work starts and passed in, so
  // the lambda reads neither the clock nor the settings.
  const std::int64_t restore_time = now_unix_ms();
  const std::size_t keep = kept_snapshots(ctx.state.settings->snapshot().slides.keep_history_versions);
  auto deck = run_slide_work("restore join error", [&] {
    return restore_deck_snapshot(*data, args.id, args.version, restore_time, keep);
  });
  if (!deck) return std::unexpected(deck.error());
  return deck_to_value(*deck);
}

// Themes are kept under the config folder, not in a workspace, which is why the theme commands
// take no workspace_id.
Result<Json> slides_list_themes(CommandContext& ctx) {
  const fs::path config = ctx.state.config_dir;
  auto themes = run_slide_work("themes join error",
                               [&]() -> Result<std::vector<Theme>> { return list_themes(config); });
  if (!themes) return std::unexpected(themes.error());
  Json out = Json::array();
  for (const Theme& t : *themes) out.push_back(theme_to_value(t));
  return out;
}

// The reply is built from what save_custom_theme returns rather than from the argument, so the
// page sees the theme as the store reports it.
Result<Json> slides_save_theme(CommandContext& ctx, const SaveThemeArgs& args) {
  const fs::path config = ctx.state.config_dir;
  auto saved = run_slide_work("save theme join error", [&] { return save_custom_theme(config, args.theme); });
  if (!saved) return std::unexpected(saved.error());
  return theme_to_value(*saved);
}

Result<Json> slides_delete_theme(CommandContext& ctx, const DeleteThemeArgs& args) {
  const fs::path config = ctx.state.config_dir;
  auto deleted =
      run_slide_work("delete theme join error", [&] { return delete_custom_theme(config, args.id); });
  if (!deleted) return std::unexpected(deleted.error());
  return Json(nullptr);
}

// Pixels cannot be derived from inches by one factor: 13.333 in to 1280 px is about 96 per inch,
// as is 8.27 in to 794 px, but 10 in to 1024 px is 102.4. Both sizes are therefore listed for each
// ratio.
Json aspect_dimensions() {
  struct Row {
    AspectRatio ratio;
    float width_in;
    float height_in;
    std::uint32_t width_px;
    std::uint32_t height_px;
  };
  const Row rows[] = {{AspectRatio::widescreen16x9, 13.333f, 7.5f, 1280, 720},
                      {AspectRatio::standard4x3, 10.0f, 7.5f, 1024, 768},
                      {AspectRatio::a4_portrait, 8.27f, 11.69f, 794, 1123}};
  Json out = Json::array();
  for (const Row& r : rows) {
    // Inches are floats and go through json_from_f32; plain widening to double would turn 13.333f
    // into about 13.333000183.
    out.push_back(Json{{"aspect_ratio", aspect_ratio_name(r.ratio)},
                       {"width_in", json_from_f32(r.width_in)},
                       {"height_in", json_from_f32(r.height_in)},
                       {"width_px", r.width_px},
                       {"height_px", r.height_px}});
  }
  return out;
}

// The length travels beside the bytes because the two can differ: for a list over the cap, content
// may be empty while length still tells the real size. The event is recorded after the write has
// succeeded, so a failed export leaves none.
Result<Json> slides_export_write(CommandContext& ctx, const ExportWriteArgs& args) {
  // A view, not a copy; it is valid because args, and the value content may point into, outlive
  // this call.
  const std::string_view bytes(reinterpret_cast<const char*>(args.content.data()), args.content.size());
  if (auto written = write_chosen_export(args.path, bytes, args.length); !written)
    return std::unexpected(written.error());
  const std::string format = export_format(args.path);
  // Telemetry may be absent, and the export succeeds either way. The event holds the path's
  // extension and the byte count, not the path.
  if (ctx.state.telemetry) {
    Json data = Json::object();
    data["format"] = format;
    data["bytes"] = args.content.size();
    ctx.state.telemetry->record_event("slides:exported", std::move(data));
  }
  return Json(nullptr);
}

}  // namespace

// "out/deck.PPTX" gives "PPTX" and "a.tar.gz" gives "gz". "v1.2/deck" gives "", because the folder
// is cut off before the dot is looked for.
std::string export_format(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".deck" gives "". A trailing dot,
  // as in "deck.", passes this test but leaves an empty extension, so the result is "" as well.
  if (dot == std::string_view::npos || dot == 0) return "";
  const std::string_view ext = name.substr(dot + 1);
  // The result goes into a JSON event, and JSON text must be UTF-8, so a name in another encoding
  // counts as having no extension.
  if (!is_valid_utf8(ext)) return "";
  return std::string(ext);
}

// The overloads share one pattern: the reader holds the fault while members are read, and finish()
// turns it into the result. The caller must not use the record when that result is an error.
std::expected<void, std::string> read_args(const Json& value, WorkspaceArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, DeckArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("id", out.id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, SaveArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  const Json* deck = required_member(r, "deck");
  if (deck) {
    // The nested reader's message gets the member's name in front, so a fault inside the deck
    // reads "deck: ...". Theme and options below do the same.
    auto read = deck_from_value(*deck);
    if (!read) return arg_fault("deck: " + read.error());
    out.deck = std::move(*read);
  }
  // A missing take_snapshot leaves the record's default of true in place. The member is not looked
  // up once the reader has failed, so an earlier fault is the one reported.
  if (const Json* snapshot = r.ok() ? r.member("take_snapshot") : nullptr) {
    if (!snapshot->is_boolean()) {
      return arg_fault("invalid type: " + std::string(json_type_name(*snapshot)) +
                       ", expected a boolean at `take_snapshot`");
    }
    out.take_snapshot = snapshot->get<bool>();
  }
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, HistoryArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("id", out.id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, RestoreArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("id", out.id);
  r.req("version", out.version);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, RegenerateSlideArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("deck_id", out.deck_id);
  r.req("slide_id", out.slide_id);
  r.opt("hint", out.hint);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, CancelArgs& out) {
  ArgReader r(value);
  r.req("request_id", out.request_id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, DeleteThemeArgs& out) {
  ArgReader r(value);
  r.req("id", out.id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, GenerateArgs& out) {
  // The record may also come as [workspace_id] or [workspace_id, options].
  if (value.is_array()) {
    // An empty list lacks the required workspace_id, and a third element would have no member to
    // go to; [] fails with "invalid length 0, expected 1 or 2 elements".
    if (value.empty() || value.size() > 2) {
      return arg_fault("invalid length " + std::to_string(value.size()) + ", expected 1 or 2 elements");
    }
    // The list is rewritten as an object and read again, so both forms follow the same rules. The
    // second pass cannot come back here, since an object is not an array.
    Json object = Json::object();
    object["workspace_id"] = value[0];
    if (value.size() == 2) object["options"] = value[1];
    return read_args(object, out);
  }
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  // A null options counts as missing, also in the form [id, null]. out.options then stays empty
  // and slides_generate falls back to default options.
  if (const Json* options = r.ok() ? r.member("options") : nullptr; options && !options->is_null()) {
    auto read = generation_options_from_value(*options);
    if (!read) return arg_fault("options: " + read.error());
    out.options = std::move(*read);
  }
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, SaveThemeArgs& out) {
  ArgReader r(value);
  const Json* theme = required_member(r, "theme");
  if (theme) {
    auto read = theme_from_value(*theme);
    if (!read) return arg_fault("theme: " + read.error());
    out.theme = std::move(*read);
  }
  return r.finish();
}

// Two forms of bytes end in the same record: a binary value is viewed where it lies, a list of
// numbers is copied into owned and viewed there.
std::expected<void, std::string> read_args(const Json& value, ExportWriteArgs& out) {
  ArgReader r(value);
  r.req("path", out.path);
  const Json* bytes = required_member(r, "bytes");
  // Reached when path or bytes was at fault; finish() returns the message already recorded.
  if (!bytes) return r.finish();
  out.owned.clear();
  if (bytes->is_binary()) {
    // Read from the call's text by the host; over the cap it holds only the length.
    out.length = byte_list_length(*bytes);
    // Points into the argument value itself, so that value has to stay alive and unchanged until
    // the command is done.
    out.content = bytes->get_binary();
    return r.finish();
  }
  if (!bytes->is_array())
    return arg_fault("invalid type: " + std::string(json_type_name(*bytes)) +
                     ", expected a sequence at `bytes`");
  out.owned.reserve(bytes->size());
  for (const Json& b : *bytes) {
    // Parsed text holds non-negative integers unsigned; values built in code may hold them signed.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
      return arg_fault("invalid value: " + to_json_text(b) + ", expected u8 at `bytes`");
    }
    out.owned.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  out.length = out.owned.size();
  // Set after the last push_back, since growth could move the buffer. A copied record, unlike a
  // moved one, would still view the buffer of its source, so pass ExportWriteArgs by move or
  // reference.
  out.content = out.owned;  // a moved vector keeps its buffer, so the view survives moving the record
  return r.finish();
}

}  // namespace commands::slides

// Each handler owns its record for the length of the call. GenerateArgs, RegenerateSlideArgs and
// CancelArgs are read by this file too, but their commands are added by
// register_slides_generation_commands.
void register_slides_commands(CommandRegistry& registry) {
  namespace s = commands::slides;
  registry.add("slides_list", with_args<s::WorkspaceArgs>([](CommandContext& ctx, s::WorkspaceArgs a) {
                 return s::slides_list(ctx, a);
               }));
  registry.add("slides_get", with_args<s::DeckArgs>(
                                 [](CommandContext& ctx, s::DeckArgs a) { return s::slides_get(ctx, a); }));
  registry.add("slides_save", with_args<s::SaveArgs>([](CommandContext& ctx, s::SaveArgs a) {
                 // Moved because slides_save takes the record by value; without the move the whole
                 // deck would be copied.
                 return s::slides_save(ctx, std::move(a));
               }));
  registry.add("slides_delete", with_args<s::DeckArgs>([](CommandContext& ctx, s::DeckArgs a) {
                 return s::slides_delete(ctx, a);
               }));
  registry.add("slides_history_list", with_args<s::HistoryArgs>([](CommandContext& ctx, s::HistoryArgs a) {
                 return s::slides_history_list(ctx, a);
               }));
  registry.add("slides_history_restore", with_args<s::RestoreArgs>([](CommandContext& ctx, s::RestoreArgs a) {
                 return s::slides_history_restore(ctx, a);
               }));
  registry.add("slides_list_themes",
               without_args([](CommandContext& ctx) { return s::slides_list_themes(ctx); }));
  registry.add("slides_save_theme", with_args<s::SaveThemeArgs>([](CommandContext& ctx, s::SaveThemeArgs a) {
                 return s::slides_save_theme(ctx, a);
               }));
  registry.add("slides_delete_theme",
               with_args<s::DeleteThemeArgs>(
                   [](CommandContext& ctx, s::DeleteThemeArgs a) { return s::slides_delete_theme(ctx, a); }));
  // aspect_dimensions cannot fail and returns plain Json, so the lambda names Result<Json> to
  // convert it.
  registry.add("slides_aspect_dimensions",
               without_args([](CommandContext&) -> Result<Json> { return s::aspect_dimensions(); }));
  registry.add("slides_export_write",
               with_args<s::ExportWriteArgs>(
                   [](CommandContext& ctx, s::ExportWriteArgs a) { return s::slides_export_write(ctx, a); }));
}

}  // namespace tovik
