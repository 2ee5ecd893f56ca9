// One collected exchange with the chat model, the reply's first JSON object, the text cutters, layout
// names, short ids and the failed-slide placeholder.
#include "slides/generator.hpp"


#include "core/uuid.hpp"

namespace tovik {

namespace {

// Turns chat replies into usable text and supplies small values for building slides. complete_chat
// gathers one whole reply as valid UTF-8, and extract_json_object cuts an object out of such text
// without checking that it is valid JSON. The two public cutters share cut_with_mark and differ in
// how many characters they keep. normalize_layout maps free text to a layout through the alias
// table, and failed_slide_placeholder builds a slide from an error message.
struct LayoutAlias {
  std::string_view name;
  SlideLayout layout;
};

// Names must be lower case and without outer spaces, since normalize_layout compares them exactly
// with its trimmed, lowered key. The first match wins.
constexpr LayoutAlias kLayoutAliases[] = {
    {"title_slide", SlideLayout::title_slide},
    {"title", SlideLayout::title_slide},
    {"section_header", SlideLayout::section_header},
    {"section", SlideLayout::section_header},
    {"title_and_content", SlideLayout::title_and_content},
    {"content", SlideLayout::title_and_content},
    {"default", SlideLayout::title_and_content},
    {"two_column", SlideLayout::two_column},
    {"2_column", SlideLayout::two_column},
    {"three_column", SlideLayout::three_column},
    {"3_column", SlideLayout::three_column},
    {"quote_slide", SlideLayout::quote_slide},
    {"quote", SlideLayout::quote_slide},
    {"stats_highlight", SlideLayout::stats_highlight},
    {"stats", SlideLayout::stats_highlight},
    {"numbers", SlideLayout::stats_highlight},
    {"diagram_focus", SlideLayout::diagram_focus},
    {"diagram", SlideLayout::diagram_focus},
    {"image_right", SlideLayout::image_right},
    {"image_split", SlideLayout::image_right},
    {"image_full", SlideLayout::image_full},
    {"hero_image", SlideLayout::image_full},
    {"comparison_table", SlideLayout::comparison_table},
    {"table", SlideLayout::comparison_table},
    {"closing", SlideLayout::closing},
    {"thank_you", SlideLayout::closing},
    {"qa", SlideLayout::closing},
};

std::string repaired(std::string text) {
  if (is_valid_utf8(text)) return text;
  return to_valid_utf8(text);
}

// Keeps the first `keep` characters and appends the ellipsis when the text has more than `limit`.
std::string cut_with_mark(std::string_view text, std::size_t limit, std::size_t keep) {
  // For "abcde" and a limit of 3, a keep of 3 gives "abc…" and a keep of 2 gives "ab…". Text of
  // exactly 3 characters comes back whole, without the mark.
  if (char_count(text) <= limit) return std::string(text);
  std::string out(tovik::truncate_chars(text, keep));
  out += kEllipsis;
  return out;
}

}  // namespace

Result<std::string> complete_chat(std::shared_ptr<ChatProvider> provider, std::vector<ChatMessage> messages,
                                  CancelTokenPtr cancel) {
  ChatExchange exchange = run_chat_exchange(*provider, std::move(messages), std::move(cancel));
  provider.reset();
  // Bound by reference, so the moves below take the strings out of exchange instead of copying
  // them.
  auto& [streamed, collected, collector_failure] = exchange;

  if (collector_failure) return fail(AppError::other("collector join error: " + *collector_failure));
  if (!streamed) return fail(std::move(streamed).error());
  // An error item outranks the text, so a reply that broke off part way is dropped rather than
  // returned as if whole.
  if (collected.error)
    return fail(AppError::other("chat stream error: " + repaired(std::move(*collected.error))));
  return repaired(std::move(collected.text));
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
  const std::size_t start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  // In `ok {"a":"}"} x` the scan starts at 3, skips the brace at 9 as part of a string and closes
  // at 11, giving the 9 characters from 3 on. Going byte by byte is enough, because no byte of a
  // multi-byte UTF-8 character equals a quote, brace or backslash.
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        escaped = true;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The scan starts on the first "{", so depth is at least 1 here.
      if (--depth == 0) return text.substr(start, i - start + 1);
    }
  }
  // Also reached when a string is left open, as the braces after it are then not counted.
  return std::nullopt;
}

namespace slides {

std::string truncate_chars(std::string_view text, std::size_t max) {
  return cut_with_mark(text, max, max);
}

std::string clamp_chars(std::string_view text, std::size_t max) {
  // Without this, max - 1 would wrap to the largest size_t and the whole text would be kept with a
  // mark added. A max of 1 gives the mark alone.
  if (max == 0) return {};
  return cut_with_mark(text, max, max - 1);
}

}  // namespace slides

std::optional<SlideLayout> normalize_layout(std::string_view text) {
  // " Title " becomes "title" and matches, but "Title Slide" keeps its inner space and finds
  // nothing.
  const std::string key = ascii_lower(trim_white_space(text));
  for (const LayoutAlias& alias : kLayoutAliases) {
    if (alias.name == key) return alias.layout;
  }
  return std::nullopt;
}

std::string_view layout_name(SlideLayout layout) {
  return slide_layout_name(layout);
}

std::string new_hex_id() {
  // The first dash of a UUID's text stands at position 8, so the cut holds digits only.
  return uuid_v4().substr(0, 8);
}

Slide failed_slide_placeholder(std::string id, SlideLayout layout, std::string_view error) {
  Slide slide;
  slide.id = std::move(id);
  // A fixed value, not the slide's place in a deck.
  slide.index = 0;
  slide.layout = layout;
  slide.blocks.push_back(SlideBlock{SlideBlock::Title{"Generation failed", 1}});
  slide.blocks.push_back(SlideBlock{
      SlideBlock::Paragraph{"This slide could not be generated: " + slides::truncate_chars(error, 200) +
                                ". Use \"Retry this slide\" in the editor.",
                            Emphasis::normal}});
  // Keeps the error uncut, unlike the paragraph above, which shows at most 200 characters of it
  // and the mark.
  slide.status = SlideStatus{SlideStatus::Kind::error, std::string(error)};
  return slide;
}

}  // namespace tovik
