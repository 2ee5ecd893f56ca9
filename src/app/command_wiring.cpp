// Each command group registers its own handlers; a group that is not built yet is simply absent, and
// its names answer "Command {} not found".
#include "app/command_wiring.hpp"

#include "commands/chat.hpp"
#include "commands/graph.hpp"
#include "commands/kg.hpp"
#include "commands/onboarding.hpp"
#include "commands/podcast.hpp"
#include "commands/indexing.hpp"
#include "commands/provider_commands.hpp"
#include "commands/quickask.hpp"
#include "commands/settings.hpp"
#include "commands/slides.hpp"
#include "commands/slides_generate.hpp"
#include "commands/slides_model.hpp"
#include "commands/sources.hpp"
#include "commands/telemetry.hpp"
#include "commands/watcher.hpp"
#include "commands/updater.hpp"
#include "commands/workspaces.hpp"

namespace tovik {

// Registration needs nothing but the registry: handlers receive state and services through the
// CommandContext of each call. The dispatcher hands a pool task a pointer to the entry it found,
// so the registry must stay unchanged while calls run. A new group needs its header above and its
// call here.
void register_all_commands(CommandRegistry& registry) {
  register_telemetry_commands(registry);
  register_quickask_commands(registry);
  register_settings_commands(registry);
  register_workspaces_commands(registry);
  register_sources_commands(registry);
  register_chat_commands(registry);
  register_provider_commands(registry);
  // Slides commands come from three separate registrars: this one, the generation one below and
  // the model one after the watcher group.
  register_slides_commands(registry);
  register_slides_generation_commands(registry);
  register_kg_commands(registry);
  register_graph_commands(registry);
  register_indexing_commands(registry);
  register_watcher_commands(registry);
  register_slides_model_commands(registry);
  register_onboarding_commands(registry);
  register_updater_commands(registry);
  register_podcast_commands(registry);
}

}  // namespace tovik
