// The SlideDeck record with its citations and generation options, the shared default texts, and the
// deck's JSON form (read from text or from a parsed value; written compact or as a value).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "settings/default_theme.hpp"
#include "slides/slide.hpp"

namespace tovik {

enum class AspectRatio { widescreen16x9, standard4x3, a4_portrait };
enum class Density { light, balanced, dense };
// The wire names, in the order of the enumerators.
inline constexpr std::array<std::string_view, 3> kAspectRatioNames = {"widescreen16x9", "standard4x3",
                                                                      "a4_portrait"};
inline constexpr std::array<std::string_view, 3> kDensityNames = {"light", "balanced", "dense"};

// "auto", "general audience", "professional, confident, and clear" ("minimal-light" is default_theme_id).
std::string default_language();
std::string default_audience();
std::string default_tone();

std::string_view aspect_ratio_name(AspectRatio ratio);

// Plain values; copies are deep. Not thread-safe to mutate; share const copies freely.
struct DeckCitation {
  std::uint64_t n = 0;
  std::string file_path;
  std::optional<std::int64_t> page;
  std::string chunk_id;
  std::string snippet;
  bool operator==(const DeckCitation&) const = default;
};

struct SlideGenerationOptions {
  std::string focus;
  std::optional<std::uint64_t> target_slides;
  std::string tone = default_tone();
  std::string audience = default_audience();
  std::string language = default_language();
  std::string theme_id = default_theme_id();
  AspectRatio aspect_ratio = AspectRatio::widescreen16x9;
  bool include_diagrams = true;
  bool include_image_suggestions = true;
  Density density = Density::balanced;
  bool operator==(const SlideGenerationOptions&) const = default;
};

struct SlideDeck {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::optional<std::string> subtitle;
  std::string description;
  std::string theme_id;
  AspectRatio aspect_ratio = AspectRatio::widescreen16x9;
  std::string language = default_language();
  std::string audience = default_audience();
  std::vector<Slide> slides;
  std::vector<DeckCitation> citations;
  std::string user_prompt;
  SlideGenerationOptions generation_options;
  bool draft = false;
  std::uint32_t version = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const SlideDeck&) const = default;
};

// Reads one whole JSON text (a byte-order mark, trailing text, a repeated key or nesting beyond 128
// fail); the error text ends with the line and column where reading stopped.
std::expected<SlideDeck, std::string> parse_deck_json(std::string_view text);
// The same rules for a value already parsed (the "deck" argument of a save).
std::expected<SlideDeck, std::string> deck_from_value(const Json& value);
std::expected<SlideGenerationOptions, std::string> generation_options_from_value(const Json& value);

// The deck as a JSON value, keys in declared order, absent optional values as null.
Json deck_to_value(const SlideDeck& deck);
// Compact text. Fails (kind json) only for a background alpha that is not a finite number, which has
// no JSON form.
Result<std::string> deck_to_json(const SlideDeck& deck);
Json generation_options_to_value(const SlideGenerationOptions& options);
// Writes the member "aspect_ratio":"<wire name>" into a compact object being written, with a leading
// comma unless `first`.
void aspect_ratio_to_json(std::string& object, AspectRatio ratio, bool first);

// Whether every float in the deck can be written as a JSON number.
bool deck_numbers_finite(const SlideDeck& deck);

}  // namespace tovik
