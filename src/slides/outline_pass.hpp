// Planning a deck with the chat model: the outline prompts, the reading of the reply with one repair
// exchange, and the checks that turn it into deck texts and a plan of 1 to 40 slides ending in a
// closing slide.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "llm/provider.hpp"
#include "slides/deck.hpp"
#include "slides/outline_plan.hpp"
#include "slides/reply_records.hpp"

namespace tovik {

inline constexpr std::size_t kMaxPlannedSlides = 40;

extern const std::string_view kOutlineSystemPrompt;

// The slide count line: an exact count (target_slides capped at 30, 0 read as 1) or the free choice.
std::string outline_count_directive(const std::optional<std::uint64_t>& target_slides);
std::string outline_user_message(const SlideGenerationOptions& options, std::string_view excerpts);

// Kind json with the reader's message when no attempt reads the reply as an outline.
Result<OutlineRaw> parse_outline_json(std::string_view reply);

// The outcome of the pass. Plain value.
struct OutlineResult {
  std::string title;                    // at most 90 characters; may be empty
  std::optional<std::string> subtitle;  // at most 140 characters; absent when empty
  std::string description;              // at most 280 characters
  std::vector<SlidePlan> plan;          // 1 to 40 entries, the last one a closing slide
};

// The checks and normalisation of a parsed outline (kind other when it yields no plan).
Result<OutlineResult> normalize_outline(OutlineRaw raw);

// One exchange, plus one repair exchange when the first reply does not read. The chat error unchanged
// (cancelled included), or kind other for a reply that fails twice or yields no plan.
Result<OutlineResult> run_outline_pass(const SlideGenerationOptions& options, std::string_view excerpts,
                                       const std::shared_ptr<ChatProvider>& provider,
                                       const CancelTokenPtr& token);

}  // namespace tovik
