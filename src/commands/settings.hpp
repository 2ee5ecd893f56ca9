// The settings commands: reading and patching the settings record, and storing, removing and testing
// the providers' API keys.
#pragma once

#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::settings {

struct UpdateSettingsArgs {
  Json patch;  // any value; members nested as in the record
};
struct SetApiKeyArgs {
  std::string provider;
  std::string key;  // wiped once the command has used it
};
struct DeleteApiKeyArgs {
  std::string provider;
};
struct HasApiKeyArgs {
  std::string provider;
};

// Members other than the record's are ignored; a missing or mistyped member is the reader's text.
std::expected<void, std::string> read_args(const Json& value, UpdateSettingsArgs& out);
std::expected<void, std::string> read_args(const Json& value, SetApiKeyArgs& out);
std::expected<void, std::string> read_args(const Json& value, DeleteApiKeyArgs& out);
std::expected<void, std::string> read_args(const Json& value, HasApiKeyArgs& out);

}  // namespace commands::settings

// Adds get_settings, update_settings, set_api_key, delete_api_key and has_api_key.
void register_settings_commands(CommandRegistry& registry);

}  // namespace tovik
