// The slide generator's exchange with the chat model and its small text helpers: one collected reply
// per request, the first JSON object cut out of a reply, the two text cutters, layout names, short ids
// and the placeholder of a slide that could not be written. complete_chat and extract_json_object are
// not slide-specific; every pass that wants one whole reply uses them.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/provider.hpp"
#include "llm/reply_cleaning.hpp"
#include "slides/slide.hpp"

namespace tovik {

// One exchange: runs provider->chat_stream over a channel of 64 items while a collector thread reads
// it, and gives the whole reply, untrimmed and possibly empty. First match wins: the collector failed
// (other "collector join error: {}"), the provider's own error unchanged (cancelled when `cancel`
// fires), an Error item in the stream (other "chat stream error: {}" with the last one), else the text.
// Bytes that are not valid UTF-8 come back as U+FFFD. Blocks the calling thread until both are done.
Result<std::string> complete_chat(std::shared_ptr<ChatProvider> provider, std::vector<ChatMessage> messages,
                                  CancelTokenPtr cancel);

// The first balanced {...} of `text`, counted from its first "{" (braces inside double-quoted strings,
// with backslash escapes, do not count), as a view into `text`. Nothing when there is no "{" or that
// first object never closes; a later object is not tried.
std::optional<std::string_view> extract_json_object(std::string_view text);

// Reads a model reply with `read` (text -> std::expected<T, E>): first the reply trimmed and cleaned of
// its code fence, then the first balanced object of that cleaned text, then the reply as received. The
// error given is that of the object's reading when there was an object, else that of the raw reply.
template <typename Read>
auto read_model_reply(std::string_view reply, Read&& read) -> decltype(read(reply)) {
  const std::string_view cleaned = clean_llm_json_reply(trim_white_space(reply));
  if (auto whole = read(cleaned)) return whole;
  if (auto object = extract_json_object(cleaned)) return read(*object);
  return read(reply);
}

// The ellipsis that marks a cut text.
inline constexpr std::string_view kEllipsis = "\u2026";

// These two live in their own namespace because core/text's truncate_chars (same arguments, no mark)
// is a different cut.
namespace slides {

// The text when it has at most `max` characters (scalar values), else its first `max` characters and
// "…" (max + 1 characters). Never splits a character.
std::string truncate_chars(std::string_view text, std::size_t max);
// At most `max` characters in all: the text, or its first max - 1 characters and "…". A `max` of 0
// gives the empty text.
std::string clamp_chars(std::string_view text, std::size_t max);

}  // namespace slides

// Trims (Unicode white space), lowercases A-Z only and looks the name up among the layouts' wire names
// and their aliases ("title", "content", "2_column", "hero_image", "qa", ...). Nothing for other names.
std::optional<SlideLayout> normalize_layout(std::string_view text);
// The wire name ("title_slide" ... "closing").
std::string_view layout_name(SlideLayout layout);
// Eight lowercase hexadecimal digits: the first four (random) bytes of a fresh version-4 UUID.
std::string new_hex_id();

// A slide standing in for one that could not be generated: the title "Generation failed", a paragraph
// quoting the error cut to 200 characters, status error with the whole error as its reason, index 0.
Slide failed_slide_placeholder(std::string id, SlideLayout layout, std::string_view error);

}  // namespace tovik
