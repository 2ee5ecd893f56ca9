// Pretty JSON text for files people may open: two-space indentation, one member or element per line.
// Kept apart from the compact writer in json.hpp so that file formats and wire formats can evolve apart.
#pragma once

#include <string>

#include "core/json.hpp"

namespace tovik {

// "{" and "[" end their line; every member ("key": value) and element stands on its own line, indented
// by two spaces per level; empty containers are "{}" and "[]"; no line break after the last bracket.
// Strings and numbers are written exactly as to_json_text writes them.
std::string to_json_text_pretty(const Json& value);

// The JSON number for a 32-bit float: the shortest decimal that reads back as the same float, so that
// 0.35f is written 0.35 (not 0.3499999940395355) and 1.0f as 1.0. Non-finite values have no JSON number.
Json json_from_f32(float value);

}  // namespace tovik
