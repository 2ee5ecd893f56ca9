// The podcast commands: start and cancel an episode generation, and list, read and delete the stored
// episodes of a workspace; and their argument records.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"
#include "podcast/generator.hpp"

namespace tovik {
namespace commands::podcast {

// Required keys missing or null fail naming the key; other keys are ignored.
struct GenerateArgs {
  std::string workspace_id;
  std::optional<PodcastGenerationOptions> options;  // absent or null: every default
};
struct CancelArgs {
  std::string request_id;
};
struct ListArgs {
  std::string workspace_id;
};
struct GetArgs {
  std::string workspace_id;
  std::string id;
};
struct DeleteArgs {
  std::string workspace_id;
  std::string id;
};

std::expected<void, std::string> read_args(const Json& value, GenerateArgs& out);
std::expected<void, std::string> read_args(const Json& value, CancelArgs& out);
std::expected<void, std::string> read_args(const Json& value, ListArgs& out);
std::expected<void, std::string> read_args(const Json& value, GetArgs& out);
std::expected<void, std::string> read_args(const Json& value, DeleteArgs& out);

}  // namespace commands::podcast

// Adds generate_podcast, cancel_podcast, list_podcasts, get_podcast and delete_podcast.
void register_podcast_commands(CommandRegistry& registry);

}  // namespace tovik
