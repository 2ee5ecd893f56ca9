// The strict field readers behind every slide and theme record, with serde-like error texts.
#include "slides/detail/value_reader.hpp"

#include <cmath>
#include <limits>

namespace tovik::slides_detail {

// Turns parsed JSON values into typed fields, or into a ReadError with a message and a path. The
// scalar readers test the JSON kind before converting, so a mismatch comes back as an error value.
// An error starts with an empty path at the failing value, and the enclosing levels put their key
// or index in front as it travels outward. FieldReader holds the first bad value and the first
// absent required key of one object until finish() reports one of them. read_error_text then looks
// the finished path up in the source text to add a position.
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + to_json_text(value) + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

ReadError invalid_type(const Json& value, std::string_view expected) {
  return ReadError{"invalid type: " + describe_value(value) + ", expected " + std::string(expected), {}};
}

ReadError missing_field(std::string_view key) {
  // The final true sets at_end: an absent field has no value to point at, so read_error_text uses
  // the end of the enclosing object.
  return ReadError{"missing field `" + std::string(key) + "`", {}, true};
}

ReadError unknown_variant(std::string_view name, Names names) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected ";
  // One name gives "expected `a`"; two give "expected one of `a`, `b`".
  if (names.size() == 1) {
    message += "`" + std::string(*names.begin()) + "`";
  } else {
    message += "one of ";
    bool first = true;
    for (std::string_view n : names) {
      if (!first) message += ", ";
      first = false;
      message += "`" + std::string(n) + "`";
    }
  }
  return ReadError{std::move(message), {}};
}

ReadError in_member(ReadError error, std::string_view key) {
  // The key goes in front, so wrapping must run from the inside out: for element 2 of member
  // "items", in_element(error, 2) comes first and in_member(error, "items") second.
  error.path = json_path_child("", key) + error.path;
  return error;
}

ReadError in_element(ReadError error, std::size_t index) {
  error.path = json_path_child("", index) + error.path;
  return error;
}

Read<std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Read<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Read<std::optional<std::string>> read_opt_string(const Json& value) {
  // Null is a successful read that holds an empty optional, not an error.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

Read<std::vector<std::string>> read_string_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_string(value[i]);
    // The first bad element ends the read and the items gathered so far are dropped.
    if (!item) return std::unexpected(in_element(std::move(item).error(), i));
    out.push_back(std::move(*item));
  }
  return out;
}

Read<float> read_f32(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
  // The finite test runs on the narrowed value: 1e39 is a finite double but lies beyond the float
  // range, so it is refused, while 0.1 is merely rounded.
  const float narrowed = static_cast<float>(value.get<double>());
  if (!std::isfinite(narrowed)) {
    return std::unexpected(
        ReadError{"invalid value: " + describe_value(value) + ", expected a finite f32", {}});
  }
  return narrowed;
}

Read<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type_name) {
  // Unsigned must be tested first, because is_number_integer() is also true for unsigned values
  // and the branch below would read a large one through int64_t.
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > max) {
      return std::unexpected(
          ReadError{"invalid value: " + describe_value(value) + ", expected " + std::string(type_name), {}});
    }
    return n;
  }
  if (value.is_number_integer()) {
    // Parsed text keeps non-negative integers unsigned, but values built in code may hold them signed.
    const std::int64_t n = value.get<std::int64_t>();
    // The sign is tested before the cast; otherwise -1 would become 18446744073709551615 and pass
    // a 64-bit max.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    return std::unexpected(
        ReadError{"invalid value: " + describe_value(value) + ", expected " + std::string(type_name), {}});
  }
  return std::unexpected(invalid_type(value, type_name));
}

Read<std::int64_t> read_signed(const Json& value, std::string_view type_name) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    // 9223372036854775807 is the largest value accepted; one more would not survive the cast to
    // int64_t.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(
          ReadError{"invalid value: " + describe_value(value) + ", expected " + std::string(type_name), {}});
    }
    return static_cast<std::int64_t>(n);
  }
  return std::unexpected(invalid_type(value, type_name));
}

Read<std::size_t> read_enum(const Json& value, Names names) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1) {
    const Json& inner = value.begin().value();
    if (!inner.is_null() && !(inner.is_object() && inner.empty())) {
      return std::unexpected(invalid_type(inner, "unit variant"));
    }
    // This points at the key stored inside `value`, so it stays valid after the temporary iterator
    // is gone.
    name = &value.begin().key();
  } else {
    return std::unexpected(invalid_type(value, "variant identifier"));
  }
  std::size_t index = 0;
  for (std::string_view n : names) {
    // The match is exact and case-sensitive, and the result is a position, so reordering `names`
    // changes what callers get back.
    if (n == *name) return index;
    ++index;
  }
  return std::unexpected(unknown_variant(*name, names));
}

FieldReader::FieldReader(const Json& value, std::string_view record_name) : value_(value) {
  // With error_ already set, later req and opt calls do nothing and finish() reports this error.
  if (!value.is_object()) error_ = invalid_type(value, record_name);
}

const Json* FieldReader::find(std::string_view key) const {
  // find is public and may be called on a non-object, whose iterators have no key().
  if (!value_.is_object()) return nullptr;
  for (auto it = value_.begin(); it != value_.end(); ++it) {
    if (it.key() == key) return &it.value();
  }
  return nullptr;
}

std::expected<void, ReadError> FieldReader::finish() {
  // The stored error is moved out, so call finish() once, after the last field.
  if (error_) return std::unexpected(std::move(*error_));
  if (missing_) return std::unexpected(missing_field(*missing_));
  return {};
}

std::string read_error_text(const ReadError& error, std::string_view text) {
  if (text.empty()) return error.message;
  JsonPositions positions;
  // The text is parsed a second time here, on the failure path, to collect positions. If that
  // parse fails or the path is not in the table, the plain message is returned.
  if (!parse_json_strict(text, kMaxJsonDepth, positions)) return error.message;
  const auto& table = error.at_end ? positions.container_end : positions.value;
  auto it = table.find(error.path);
  if (it == table.end()) return error.message;
  return error.message + " at " + json_position_text(text, it->second);
}

}  // namespace tovik::slides_detail
