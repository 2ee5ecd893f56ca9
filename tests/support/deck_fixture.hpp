// Slide decks as JSON for tests: a full deck that uses every layout, block kind, image source, status
// and background kind plus a diagram, and a minimal deck with N slides.
#pragma once

#include <cstddef>
#include <string>

#include "core/json.hpp"

namespace tovik::fake {

// Twelve slides, one per layout, in the writers' key order (so its compact text is the written form).
Json full_deck_json(const std::string& id, const std::string& workspace_id);
// Only the required keys; slides "s0".."s{n-1}" with one title block each.
Json minimal_deck_json(const std::string& id, const std::string& workspace_id, std::size_t slides = 1);

}  // namespace tovik::fake
