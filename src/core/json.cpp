// The strict JSON reader and the compact writer.
// NOTE: provisional bodies; the strict reader replaces parse_json_strict.
#include "core/json.hpp"

namespace tovik {

std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t /*max_depth*/) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("malformed JSON"));
  return value;
}

void append_json_string(std::string& out, std::string_view text) { out += Json(std::string(text)).dump(); }

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tovik
