// Turning the chat model's loosely shaped block objects into slide blocks, and cutting blocks to the
// caps every stored deck must meet. Plain functions without state; every model block passes both.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "slides/blocks.hpp"

namespace tovik {

// A block from a JSON value by its "kind" (compared exactly). Fails only with "missing kind" (not an
// object, no "kind", or not a string) and "unknown block kind: {kind}". Missing keys and values of the
// wrong type take defaults; integers keep their low eight bits; an image always becomes an AI suggestion
// of its "query". Blocks inside columns are already passed through clamp_block.
std::expected<SlideBlock, std::string> lenient_block_from_value(Json value);

// The block with its texts trimmed and cut (in characters) and its lists cut to the stored caps, empty
// items dropped. Nothing when no content is left; images and spacers always survive.
std::optional<SlideBlock> clamp_block(SlideBlock block);

}  // namespace tovik
