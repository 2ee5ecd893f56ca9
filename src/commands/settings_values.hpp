// The values a settings update may store, beyond their JSON types: provider addresses and model names,
// and the slide generator's defaults.
#pragma once

#include <optional>
#include <string>

#include "settings/record.hpp"

namespace tovik::commands::settings {

// The first value of `next` that may not be stored, as a text naming it ("providers.openai.base_url
// must start with http:// or https://"); nothing when every value may be. A value equal to the one in
// `current` is not looked at: what an earlier version stored stays usable until it is changed.
std::optional<std::string> settings_value_fault(const Settings& next, const Settings& current);

}  // namespace tovik::commands::settings
