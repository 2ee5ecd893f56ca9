// The JSON forms of the settings record (the 91-line pretty file, the compact text of the commands,
// the in-memory value that updates merge into) and the file "config.json" in the configuration folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "settings/record.hpp"

namespace tovik {

// Reads a record from JSON text: an object (members in any order, unknown members dropped, a repeated
// member refused) or a positional array. The error text names the fault (member, expected type or
// element count) with its line and column.
std::expected<Settings, std::string> parse_settings(std::string_view text);
// Reads a record from a value with the same member rules; members are met in ascending key order.
// The error text names the member by its dotted path.
std::expected<Settings, std::string> settings_from_value(Json value);

// The compact text: no white space outside strings.
std::string settings_to_json(const Settings& settings);
// The file's layout: two spaces per level, ": " after each key, no line feed after the final "}".
std::string settings_to_json_pretty(const Settings& settings);
// The complete record as a value whose objects hold their members in ascending key order.
Json settings_to_value(const Settings& settings);
// The complete record as a value in declaration order: what the commands answer, the compact text's
// order once written.
Json settings_to_wire_value(const Settings& settings);

// Writes "config.json" in `dir` (created when missing) through a temporary file of its own (write_atomic),
// forced to the device before the rename. Saves never overlap. Errors: kind io; "config.json" is unchanged
// after a failure.
Status save_settings(const Settings& settings, const std::filesystem::path& dir);
// Start-up: a missing "config.json" gives the defaults, saved at once; one that cannot be read as text
// (not UTF-8 included) is an io error; one that does not read as a record gives the defaults with a
// warning, its text kept as "config.json.bak" and the file itself left as it is.
Result<Settings> load_settings(const std::filesystem::path& dir);

}  // namespace tovik
