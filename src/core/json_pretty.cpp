// The pretty JSON writer and the 32-bit float form used by records that hold single-precision numbers.
#include "core/json_pretty.hpp"

#include <charconv>
#include <cmath>

namespace tovik {
namespace {

void indent(std::string& out, std::size_t level) {
  out += '\n';
  out.append(level * 2, ' ');
}

void append_pretty(std::string& out, const Json& value, std::size_t level) {
  if (value.is_object() && !value.empty()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      indent(out, level + 1);
      append_json_string(out, key);
      out += ": ";
      append_pretty(out, item, level + 1);
    }
    indent(out, level);
    out += '}';
    return;
  }
  if (value.is_array() && !value.empty()) {
    out += '[';
    bool first = true;
    for (const Json& item : value) {
      if (!first) out += ',';
      first = false;
      indent(out, level + 1);
      append_pretty(out, item, level + 1);
    }
    indent(out, level);
    out += ']';
    return;
  }
  out += to_json_text(value);
}

}  // namespace

std::string to_json_text_pretty(const Json& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

Json json_from_f32(float value) {
  if (!std::isfinite(value)) return Json(static_cast<double>(value));
  // to_chars gives the shortest text that reads back as this float; read as a double, that text is
  // again the shortest double text, which the writers print.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return Json(static_cast<double>(value));
  double wide = 0;
  // from_chars, unlike strtod, ignores the process locale (GTK sets LC_NUMERIC from the environment).
  if (std::from_chars(buffer, end, wide).ec != std::errc()) return Json(static_cast<double>(value));
  return Json(wide);
}

}  // namespace tovik
