// The deck generator's plain helpers around its passes: outline slides cleaned into slide plans,
// numbered lines for prompts, result slots for the per-slide jobs and one-line slide summaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "slides/reply_records.hpp"
#include "slides/slide.hpp"

namespace tovik {

// One planned slide. Plain value; share const copies freely.
struct SlidePlan {
  std::string title;                // at most 90 characters
  std::string layout_hint;          // trimmed and lowercased; still free text
  std::string intent;               // at most 240 characters
  std::vector<std::string> topics;  // at most 8, trimmed, none empty, none repeated ignoring case
  std::vector<std::uint64_t> citation_hints;
};

// The first `max` outline slides cleaned into plans; a slide without title and intent is left out but
// still counts. The first slide's hint becomes "title_slide" when it names no layout.
std::vector<SlidePlan> plan_slides_from_outline(std::vector<OutlineSlide> slides, std::size_t max);
std::vector<std::string> outline_titles(const std::vector<SlidePlan>& plans);
// "  {offset + i + 1}. {text}" for the text at i.
std::vector<std::string> numbered_lines(const std::vector<std::string>& texts, std::size_t offset);

using SlideSlot = std::optional<Slide>;
std::vector<SlideSlot> empty_slide_slots(std::size_t n);
// One slide per slot; an empty slot at i gives a failed-slide placeholder "s-{i}-{hex}" whose reason is
// "generation cancelled before this slide finished".
std::vector<Slide> collect_slide_results(std::vector<SlideSlot> slots);
// "{n}. layout={layout} title={title} intent={intent}" with n = offset + i + 1: the first title block's
// text (or "Slide {n}") and the first line of the notes cut to 120 characters without a mark.
std::vector<std::string> slide_summary_lines(const std::vector<Slide>& slides, std::size_t offset);

}  // namespace tovik
