// The slides command that asks the chat model for one rewritten block: slides_rewrite_block.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::slides_model {

// All five keys are required; `block_index` only as a non-negative integer. Other keys are ignored.
struct RewriteBlockArgs {
  std::string workspace_id;
  std::string deck_id;
  std::string slide_id;
  std::uint64_t block_index = 0;
  std::string instruction;
};
std::expected<void, std::string> read_args(const Json& value, RewriteBlockArgs& out);

// Answers {"block": the rewritten block, keys by name}. The workspace and the chat provider are
// resolved before the deck is read; nothing is written.
Result<Json> slides_rewrite_block(CommandContext& ctx, const RewriteBlockArgs& args);

}  // namespace commands::slides_model

void register_slides_model_commands(CommandRegistry& registry);

}  // namespace tovik
