// Suggesting visuals for a written deck with the chat model: the imagery prompts, the reading of the
// reply, and the checks that write accepted Mermaid diagrams and image queries into the slides.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "llm/provider.hpp"
#include "slides/reply_records.hpp"
#include "slides/slide.hpp"

namespace tovik {

extern const std::string_view kImagerySystemPrompt;

std::string imagery_user_message(const std::vector<Slide>& slides, bool include_diagrams,
                                 bool include_image_suggestions);

// Kind json with the reader's message when no attempt reads the reply.
Result<ImageryRaw> parse_imagery_json(std::string_view reply);

// Applies the entries in reply order; an entry or suggestion that fails a check is skipped. Nothing it
// adds can break the deck's caps (a query only goes on a slide with fewer than 12 blocks).
void apply_imagery(std::vector<Slide>& slides, const std::vector<ImageryEntry>& entries,
                   bool include_diagrams, bool include_image_suggestions);

// One exchange; any failure (cancellation included) is logged and leaves the slides as they were.
void run_imagery_pass(std::vector<Slide>& slides, bool include_diagrams, bool include_image_suggestions,
                      const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token);

}  // namespace tovik
