// The provider commands of the settings screen: testing a provider, listing the local Ollama server's
// models, and listing any provider's models with their chat and embedding flags.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::providers {

struct TestProviderArgs {
  std::string provider;
  std::optional<std::string> mode;  // missing or null: the chat test; only "embed" selects embeddings
};
struct ListModelsArgs {
  std::string provider;
};

// Other members are ignored; a missing or mistyped member is the reader's text.
std::expected<void, std::string> read_args(const Json& value, TestProviderArgs& out);
std::expected<void, std::string> read_args(const Json& value, ListModelsArgs& out);

}  // namespace commands::providers

// Adds test_provider, list_ollama_models and list_provider_models.
void register_provider_commands(CommandRegistry& registry);

}  // namespace tovik
