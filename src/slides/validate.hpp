// The caps every stored deck meets: text lengths in characters, list sizes and value ranges, checked in a
// fixed order so that the first violation is the one reported.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "slides/deck.hpp"

namespace tovik {

inline constexpr std::size_t kMaxDeckSlides = 40;
inline constexpr std::size_t kMaxDeckCitations = 50;
// Four thirds of 4 MiB, rounded down: the base64 text of a 4 MiB image.
inline constexpr std::size_t kMaxImageBase64Bytes = 5'592'405;

// Nothing, or kind other with "invalid slide deck: " and the first violation. Never changes the deck.
Status validate_deck(const SlideDeck& deck);
// One block at `position` (counted from 0) of the slide `slide_id`; recurses into columns.
Status validate_block(const SlideBlock& block, std::string_view slide_id, std::size_t position);

}  // namespace tovik
