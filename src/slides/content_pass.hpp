// Writing the body of one planned slide with the chat model: the fixed system prompt, the user message,
// the lenient reading of the reply into a slide, the topic coverage check and its one retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "llm/provider.hpp"
#include "slides/deck.hpp"
#include "slides/outline_plan.hpp"
#include "slides/slide.hpp"

namespace tovik {

// The system prompt of every content exchange.
extern const std::string_view kContentSystemPrompt;

// The density line given to the model ("balanced (4–5 bullets, normal density)", ...).
std::string_view density_text(Density density);

// "Required topics (cover EVERY item, in this order):\n  1. ...\nTotal: {n} topic(s). ..." or the
// single-topic line; no line feed at the end.
std::string required_topics_text(const std::vector<std::string>& topics);

// The user message of the slide at 0-based `position`.
std::string content_user_message(std::size_t position, const SlidePlan& plan, SlideLayout layout,
                                 const SlideGenerationOptions& options, std::string_view excerpts);

// The user message of the coverage retry, naming the missing topics.
std::string coverage_retry_message(const std::vector<std::string>& missing);

// The reply read into a slide (index 0, status ok), or the failure text: the reading error with the
// raw reply quoted, or "slide produced no usable blocks". Reply citation n (1 to citation_count) is
// stored as n - 1; other numbers are dropped.
std::expected<Slide, std::string> parse_slide_blocks(std::string_view reply, const std::string& id,
                                                     SlideLayout fallback, std::uint64_t citation_count);

// Appends the texts of `blocks`, each followed by one space (recursing into columns).
void append_block_text(const std::vector<SlideBlock>& blocks, std::string& out);

// The topics the slide does not cover, unchanged and in order: a topic is covered when the lower-cased
// slide text contains it, or at least half (rounded up) of its words of 4+ characters.
std::vector<std::string> missing_topics(const Slide& slide, const std::vector<std::string>& topics);

// One slide, never failing: the written slide, or the failed-slide placeholder whose status carries
// the reason ("cancelled", "model call failed: ...", "could not parse slide JSON: ..."). Blocks the
// calling thread for at most two model exchanges.
Slide write_slide_content(const std::shared_ptr<ChatProvider>& provider, std::string_view excerpts,
                          std::uint64_t citation_count, std::size_t position, const SlidePlan& plan,
                          const SlideGenerationOptions& options, const CancelTokenPtr& token);

}  // namespace tovik
