// Rewriting one block of a stored deck with the chat model: the prompts, the reading of the reply and
// the exchange itself. Nothing is written; the caller stores the result like any other edit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "llm/provider.hpp"
#include "slides/blocks.hpp"

namespace tovik {

// 234 bytes, sent as the "system" message.
inline constexpr std::string_view kRewriteSystemPrompt =
    "You rewrite a single block from a presentation slide.\n\n"
    "Return strict JSON only, with the exact same `kind` as the input block. Preserve the block's role; "
    "only change its text per the user's instruction. No commentary outside the JSON.";

// What stands in the prompt for the base64 text of an embedded picture.
inline constexpr std::string_view kOmittedImageData = "(image data omitted)";

struct BlockRewrite {
  std::string deck_id;
  std::string slide_id;
  std::uint64_t block_index = 0;
  std::string instruction;  // used as given
};

// The "user" message: the block as compact JSON with keys by name (embedded pictures' base64 replaced
// by kOmittedImageData), then the instruction.
std::string rewrite_user_message(const SlideBlock& block, std::string_view instruction);

// The model's reply made into the new block: read as JSON (cleaned whole, its first object, or as
// received; kind json on failure), read leniently (kind other with "missing kind" or "unknown block
// kind: {}"), pictures of `original` kept, and clamped (kind other "rewrite produced an empty block;
// nothing to apply" when nothing is left). The kind may differ from the original's.
Result<SlideBlock> block_from_rewrite_reply(const SlideBlock& original, std::string_view reply);

// Loads the deck, finds the block and runs one exchange with `provider`. Errors: those of load_deck,
// other "slide {} not found in deck {}", other "block index {} out of range on slide {}", other "load
// join error: {}", those of complete_chat and of block_from_rewrite_reply. The exchange cannot be
// cancelled. Blocks the calling thread.
Result<SlideBlock> rewrite_block(std::shared_ptr<ChatProvider> provider,
                                 const std::filesystem::path& data_dir, const BlockRewrite& request);

}  // namespace tovik
