// ArgReader: strict reading of command argument records from JSON values.
#include <limits>
#include <type_traits>

#include "core/json.hpp"

namespace tovik {
namespace {

// These overloads map a C++ type to its name in error texts. The pointer only selects the overload
// and is never dereferenced, so callers pass a typed null.
std::string expected_name(const std::string*) { return "a string"; }
std::string expected_name(const bool*) { return "a boolean"; }
std::string expected_name(const std::uint64_t*) { return "u64"; }
std::string expected_name(const std::uint32_t*) { return "u32"; }
std::string expected_name(const std::int64_t*) { return "i64"; }
std::string expected_name(const double*) { return "f64"; }
std::string expected_name(const std::vector<std::string>*) { return "a sequence of strings"; }

std::string type_error(const Json& found, const std::string& expected, std::string_view key) {
  return "invalid type: " + std::string(json_type_name(found)) + ", expected " + expected + " at `" +
         std::string(key) + "`";
}

// Reads a whole number into any of the integer widths without silent wrapping of large unsigned
// values. It returns the error text, or nothing on success, and `out` is written only on success.
template <typename Int>
std::optional<std::string> read_int(const Json& v, Int& out, std::string_view key) {
  const std::string want = expected_name(static_cast<const Int*>(nullptr));
  // This must come before the signed test, because the JSON library also reports unsigned values
  // as integers.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // For u32 the value 4294967296 is refused and 4294967295 passes; for i64 the limit is
    // 9223372036854775807. For u64 the test can't fail.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return "invalid value: integer `" + std::to_string(n) + "`, expected " + want + " at `" + std::string(key) + "`";
    }
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<Int>) {
      out = static_cast<Int>(n);
      return std::nullopt;
    } else {
      // A non-negative number can still be stored as signed, for instance when the JSON was built
      // in code, so the sign is tested rather than the storage type.
      if (n >= 0) {
        out = static_cast<Int>(n);
        return std::nullopt;
      }
      return "invalid value: integer `" + std::to_string(n) + "`, expected " + want + " at `" + std::string(key) + "`";
    }
  }
  // Fractions and floats land here, so 3.0 is refused as an integer.
  return type_error(v, want, key);
}

std::optional<std::string> read_value(const Json& v, std::string& out, std::string_view key) {
  if (!v.is_string()) return type_error(v, "a string", key);
  out = v.get<std::string>();
  return std::nullopt;
}
std::optional<std::string> read_value(const Json& v, bool& out, std::string_view key) {
  if (!v.is_boolean()) return type_error(v, "a boolean", key);
  out = v.get<bool>();
  return std::nullopt;
}
std::optional<std::string> read_value(const Json& v, std::uint64_t& out, std::string_view key) {
  return read_int(v, out, key);
}
std::optional<std::string> read_value(const Json& v, std::uint32_t& out, std::string_view key) {
  return read_int(v, out, key);
}
std::optional<std::string> read_value(const Json& v, std::int64_t& out, std::string_view key) {
  return read_int(v, out, key);
}
std::optional<std::string> read_value(const Json& v, double& out, std::string_view key) {
  // Integers are accepted too, so 3 reads as 3.0; very large ones may lose precision.
  if (!v.is_number()) return type_error(v, "f64", key);
  out = v.get<double>();
  return std::nullopt;
}
std::optional<std::string> read_value(const Json& v, std::vector<std::string>& out, std::string_view key) {
  if (!v.is_array()) return type_error(v, "a sequence", key);
  // Items are gathered in a local list first, so a bad item leaves `out` as it was. The error
  // names the key, not the item's position.
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return type_error(item, "a string", key);
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return std::nullopt;
}

}  // namespace

// A value that isn't an object is recorded as the first error, which turns all later reads into
// no-ops until `finish` reports it.
ArgReader::ArgReader(const Json& value) : value_(value) {
  if (!value_.is_object()) error_ = "invalid type: " + std::string(json_type_name(value_)) + ", expected a map";
}

// Returns a copy of the error and changes nothing, so it may be called midway and again at the
// end.
std::expected<void, std::string> ArgReader::finish() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

// The first message wins; later ones are dropped.
void ArgReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

// Returns null for a missing key and also once an error is recorded. A key present with null gives
// a non-null pointer, so callers must test for that. The pointer refers into the reader's value
// and must not outlive it.
const Json* ArgReader::member(std::string_view key) {
  if (error_ || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

// The shared path of the typed `req` and `opt` overloads. For an optional field, missing and null
// both leave `out` at the default the caller gave it; a wrong type is an error either way.
template <typename T>
void ArgReader::read(std::string_view key, T& out, bool required) {
  if (error_) return;
  const Json* v = member(key);
  if (!v || v->is_null()) {
    if (required) {
      // A required field tells the two cases apart: null is a type error, an absent key a missing
      // field.
      if (v) {
        fail(type_error(*v, expected_name(static_cast<const T*>(nullptr)), key));
      } else {
        fail("missing field `" + std::string(key) + "`");
      }
    }
    return;
  }
  if (auto problem = read_value(*v, out, key)) fail(std::move(*problem));
}

void ArgReader::req(std::string_view key, std::string& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, bool& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, std::uint64_t& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, std::int64_t& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, std::uint32_t& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, double& out) { read(key, out, true); }
void ArgReader::req(std::string_view key, std::vector<std::string>& out) { read(key, out, true); }
// Raw JSON is copied as it stands, so an explicit null counts as present here, unlike in the typed
// overloads.
void ArgReader::req(std::string_view key, Json& out) {
  if (error_) return;
  const Json* v = member(key);
  if (!v) {
    fail("missing field `" + std::string(key) + "`");
    return;
  }
  out = *v;
}

void ArgReader::opt(std::string_view key, std::string& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, bool& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, std::uint64_t& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, std::int64_t& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, std::uint32_t& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, double& out) { read(key, out, false); }
void ArgReader::opt(std::string_view key, std::vector<std::string>& out) { read(key, out, false); }
// The value is known to be present and not null when `read` is called, so only a wrong type can
// fail. `out` is set only if no error is recorded, and otherwise keeps what it held.
void ArgReader::opt(std::string_view key, std::optional<std::string>& out) {
  std::string value;
  const Json* v = member(key);
  if (!v || v->is_null()) return;
  read(key, value, true);
  if (ok()) out = std::move(value);
}
void ArgReader::opt(std::string_view key, std::optional<std::uint64_t>& out) {
  std::uint64_t value = 0;
  const Json* v = member(key);
  if (!v || v->is_null()) return;
  read(key, value, true);
  if (ok()) out = value;
}
// The range check of `read_int` applies here as well: 4294967296 is an error and `out` stays
// unchanged.
void ArgReader::opt(std::string_view key, std::optional<std::uint32_t>& out) {
  std::uint32_t value = 0;
  const Json* v = member(key);
  if (!v || v->is_null()) return;
  read(key, value, true);
  if (ok()) out = value;
}

}  // namespace tovik
