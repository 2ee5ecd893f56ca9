// The slides commands over the deck store and the theme store: list, get, save, delete, history list
// and restore, themes (list, save, delete), the aspect dimensions and the export writer; and the
// argument records of the slides commands.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "core/json.hpp"
#include "slides/deck.hpp"
#include "slides/theme.hpp"

namespace tovik {
namespace commands::slides {

// Records are read strictly: a required key missing or null fails naming it; other keys are ignored.
struct WorkspaceArgs {
  std::string workspace_id;
};
struct DeckArgs {  // the deck id key is "id", not "deck_id"
  std::string workspace_id;
  std::string id;
};
struct SaveArgs {
  std::string workspace_id;
  SlideDeck deck;
  bool take_snapshot = true;  // only true or false; null fails
};
struct HistoryArgs {
  std::string workspace_id;
  std::string id;
};
struct RestoreArgs {
  std::string workspace_id;
  std::string id;
  std::int64_t version = 0;
};
struct RegenerateSlideArgs {
  std::string workspace_id;
  std::string deck_id;
  std::string slide_id;
  std::optional<std::string> hint;
};
struct CancelArgs {
  std::string request_id;
};
struct DeleteThemeArgs {
  std::string id;
};
struct GenerateArgs {
  std::string workspace_id;
  std::optional<SlideGenerationOptions> options;
};
struct SaveThemeArgs {
  Theme theme;
};
// `bytes` arrives as a list of integers 0 to 255, or, from a host that read the list straight into bytes
// (platform/export_bytes.hpp), as a binary value; either way `content` views the bytes, held in `owned`
// or in the argument value (which outlives the command). `length` is the list's length, also when it was
// longer than the cap and the bytes were not kept.
struct ExportWriteArgs {
  std::string path;
  std::span<const std::uint8_t> content;
  std::uint64_t length = 0;
  std::vector<std::uint8_t> owned;
};

std::expected<void, std::string> read_args(const Json& value, WorkspaceArgs& out);
std::expected<void, std::string> read_args(const Json& value, DeckArgs& out);
std::expected<void, std::string> read_args(const Json& value, SaveArgs& out);
std::expected<void, std::string> read_args(const Json& value, HistoryArgs& out);
std::expected<void, std::string> read_args(const Json& value, RestoreArgs& out);
std::expected<void, std::string> read_args(const Json& value, RegenerateSlideArgs& out);
std::expected<void, std::string> read_args(const Json& value, CancelArgs& out);
std::expected<void, std::string> read_args(const Json& value, DeleteThemeArgs& out);
std::expected<void, std::string> read_args(const Json& value, GenerateArgs& out);
std::expected<void, std::string> read_args(const Json& value, SaveThemeArgs& out);
std::expected<void, std::string> read_args(const Json& value, ExportWriteArgs& out);

// The extension of the path's last component, case kept; empty when there is none or it is not UTF-8.
std::string export_format(std::string_view path);

}  // namespace commands::slides

// Adds slides_list, slides_get, slides_save, slides_delete, slides_history_list, slides_history_restore,
// slides_list_themes, slides_save_theme, slides_delete_theme, slides_aspect_dimensions and
// slides_export_write.
void register_slides_commands(CommandRegistry& registry);

}  // namespace tovik
