// Outline plans and slide results of the deck generator.
#include "slides/outline_plan.hpp"

#include <utility>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "slides/generator.hpp"

namespace tovik {

namespace {

// Turns parsed outline slides into bounded plans, and formats titles and finished slides as
// numbered prompt lines. The functions share no state; what links them is position, since titles,
// numbered lines, collected slides and summaries each keep the order of their input.
// plan_slides_from_outline is the exception, because it can drop entries, so positions counted in
// the outline need not match positions in the plan. Slots start out empty, and
// collect_slide_results turns each one into exactly one slide, filled or not.
constexpr std::size_t kTitleCap = 90;
constexpr std::size_t kIntentCap = 240;
constexpr std::size_t kTopicCap = 100;
constexpr std::size_t kMaxTopics = 8;
constexpr std::size_t kSummaryIntentCap = 120;

std::vector<std::string> clean_topics(const std::vector<std::string>& topics) {
  std::vector<std::string> kept;
  std::vector<std::string> seen;  // lowercased forms of the kept topics
  for (const std::string& topic : topics) {
    // Tested before each topic, so blanks and repeats use up no place: ten topics with two repeats
    // among them still give eight.
    if (kept.size() == kMaxTopics) break;
    std::string cut = slides::clamp_chars(trim_white_space(topic), kTopicCap);
    if (cut.empty()) continue;
    // Taken from the cut text, so two long topics that differ only past the cap count as one.
    std::string lower = unicode_lower(cut);
    bool repeated = false;
    for (const std::string& s : seen) repeated = repeated || s == lower;
    if (repeated) continue;
    seen.push_back(std::move(lower));
    kept.push_back(std::move(cut));
  }
  return kept;
}

std::string first_line(std::string_view notes) {
  // Without a newline, find gives npos and substr returns the whole note.
  std::string_view line = notes.substr(0, notes.find('\n'));
  // A note written with CRLF line ends would otherwise carry its carriage return into the prompt.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(tovik::truncate_chars(line, kSummaryIntentCap));
}

}  // namespace

std::vector<SlidePlan> plan_slides_from_outline(std::vector<OutlineSlide> slides, std::size_t max) {
  std::vector<SlidePlan> plans;
  // The limit counts input slides, not kept ones: with max 3 and five slides, a blank second slide
  // leaves two plans, and the fourth is not pulled in.
  const std::size_t n = std::min(slides.size(), max);
  for (std::size_t i = 0; i < n; ++i) {
    OutlineSlide& slide = slides[i];
    // Bound to input position 0. If that slide is dropped below, the next one does not inherit the
    // hint.
    if (i == 0 && !normalize_layout(slide.layout_hint)) slide.layout_hint = "title_slide";
    SlidePlan plan;
    plan.title = slides::clamp_chars(slide.title, kTitleCap);
    plan.intent = slides::clamp_chars(slide.intent, kIntentCap);
    plan.layout_hint = unicode_lower(trim_white_space(slide.layout_hint));
    plan.topics = clean_topics(slide.topics);
    plan.citation_hints = std::move(slide.citation_hints);
    // A hint, topics or citations alone do not keep a slide.
    if (plan.title.empty() && plan.intent.empty()) continue;
    plans.push_back(std::move(plan));
  }
  return plans;
}

std::vector<std::string> outline_titles(const std::vector<SlidePlan>& plans) {
  std::vector<std::string> titles;
  titles.reserve(plans.size());
  for (const SlidePlan& plan : plans) titles.push_back(plan.title);
  return titles;
}

std::vector<std::string> numbered_lines(const std::vector<std::string>& texts, std::size_t offset) {
  std::vector<std::string> lines;
  lines.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    lines.push_back("  " + std::to_string(offset + i + 1) + ". " + texts[i]);
  }
  return lines;
}

std::vector<SlideSlot> empty_slide_slots(std::size_t n) {
  return std::vector<SlideSlot>(n);
}

std::vector<Slide> collect_slide_results(std::vector<SlideSlot> slots) {
  std::vector<Slide> slides;
  slides.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) {
      slides.push_back(std::move(*slots[i]));
      continue;
    }
    // The number in the id is the slot's zero-based position, so slot 2 gives "s-2-" and then the
    // hex part.
    slides.push_back(failed_slide_placeholder("s-" + std::to_string(i) + "-" + new_hex_id(),
                                              SlideLayout::title_and_content,
                                              "generation cancelled before this slide finished"));
  }
  return slides;
}

std::vector<std::string> slide_summary_lines(const std::vector<Slide>& slides, std::size_t offset) {
  std::vector<std::string> lines;
  lines.reserve(slides.size());
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const Slide& slide = slides[i];
    const std::string n = std::to_string(offset + i + 1);
    std::string title = "Slide " + n;
    for (const SlideBlock& block : slide.blocks) {
      if (const auto* t = std::get_if<SlideBlock::Title>(&block.value)) {
        title = t->text;
        // The first title block wins even when its text is empty; the "Slide {n}" fallback is for
        // slides with no title block.
        break;
      }
    }
    lines.push_back(n + ". layout=" + std::string(layout_name(slide.layout)) + " title=" + title +
                    " intent=" + first_line(slide.speaker_notes));
  }
  return lines;
}

}  // namespace tovik
