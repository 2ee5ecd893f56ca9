/*
 * Holds a fixed table that pairs each command name with the payload key its argument is read from,
 * and answers lookups on it. A caller finds the entry by name, then turns its ArgKey into the
 * key's text. The table is constant data built at compile time, so lookups need no lock and no
 * set-up call.
 */
#include "commands/command_table.hpp"

#include <array>

namespace tovik {
namespace {

// The array size must follow the list. One entry too many does not compile, but a size that is too
// large does: the spare slots get an empty name and ArgKey::args, and command_table() would show
// them.
constexpr std::array<CommandSpec, 62> kCommands{{
    // chat
    {"ask", ArgKey::args},
    {"cancel_ask", ArgKey::args},
    {"summarize_chunk", ArgKey::args},
    {"chat_export_write", ArgKey::args},
    // workspaces
    {"list_workspaces", ArgKey::none},
    {"create_workspace", ArgKey::args},
    {"add_workspace_sources", ArgKey::args},
    {"delete_workspace", ArgKey::args},
    {"get_workspace_stats", ArgKey::id},
    // sources
    {"open_source", ArgKey::args},
    {"read_pdf_bytes", ArgKey::args},
    {"read_pdf_size", ArgKey::args},
    {"read_pdf_range", ArgKey::args},
    // indexing
    {"index_workspace", ArgKey::args},
    {"cancel_indexing", ArgKey::args},
    // watcher
    {"start_watching", ArgKey::args},
    {"stop_watching", ArgKey::args},
    {"get_watcher_status", ArgKey::args},
    // kg
    {"extract_workspace_kg", ArgKey::args},
    {"cancel_kg_extraction", ArgKey::args},
    {"clear_workspace_kg", ArgKey::args},
    {"get_workspace_kg_status", ArgKey::args},
    {"build_workspace_kg_graph", ArgKey::args},
    {"list_kg_entity_chunks", ArgKey::args},
    // graph
    {"build_workspace_graph", ArgKey::args},
    // slides
    {"slides_generate", ArgKey::args},
    {"slides_cancel", ArgKey::args},
    {"slides_list", ArgKey::args},
    {"slides_get", ArgKey::args},
    {"slides_save", ArgKey::args},
    {"slides_delete", ArgKey::args},
    {"slides_regenerate_slide", ArgKey::args},
    {"slides_rewrite_block", ArgKey::args},
    {"slides_history_list", ArgKey::args},
    {"slides_history_restore", ArgKey::args},
    {"slides_list_themes", ArgKey::none},
    {"slides_save_theme", ArgKey::args},
    {"slides_delete_theme", ArgKey::args},
    {"slides_aspect_dimensions", ArgKey::none},
    {"slides_export_write", ArgKey::args},
    // podcast
    {"generate_podcast", ArgKey::args},
    {"cancel_podcast", ArgKey::args},
    {"list_podcasts", ArgKey::args},
    {"get_podcast", ArgKey::args},
    {"delete_podcast", ArgKey::args},
    // settings
    {"get_settings", ArgKey::none},
    {"update_settings", ArgKey::args},
    {"set_api_key", ArgKey::args},
    {"delete_api_key", ArgKey::args},
    {"has_api_key", ArgKey::args},
    {"test_provider", ArgKey::args},
    {"list_ollama_models", ArgKey::none},
    {"list_provider_models", ArgKey::args},
    // telemetry
    {"list_telemetry_events", ArgKey::args},
    {"telemetry_summary", ArgKey::none},
    {"clear_telemetry", ArgKey::none},
    // onboarding
    {"probe_environment", ArgKey::none},
    {"complete_onboarding", ArgKey::args},
    // updater
    {"check_for_updates", ArgKey::none},
    {"install_update", ArgKey::none},
    // quick ask
    {"show_quick_ask", ArgKey::none},
    {"update_quick_ask_hotkey", ArgKey::args},
}};

}  // namespace

// The span views static data, so it stays valid for the whole run of the program.
std::span<const CommandSpec> command_table() { return kCommands; }

// Exact, case-sensitive match that returns a copy of the entry, or nullopt for an unknown name.
std::optional<CommandSpec> find_command_spec(std::string_view name) {
  // Names are 3 to 24 bytes; anything else cannot match.
  if (name.size() < 3 || name.size() > 24) return std::nullopt;
  // A plain scan in table order; were a name listed twice, the first entry would win.
  for (const CommandSpec& entry : kCommands) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

// An empty result means there is no key to read, so check for it before looking anything up in the
// payload.
std::string_view arg_key_name(ArgKey key) {
  switch (key) {
    case ArgKey::args: return "args";
    case ArgKey::id: return "id";
    case ArgKey::none: return "";
  }
  // Reached only by a value that is none of the three enumerators.
  return "";
}

}  // namespace tovik
