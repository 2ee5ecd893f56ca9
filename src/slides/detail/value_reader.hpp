// Strict reading of record fields from a parsed JSON value, shared by the deck, slide, block and theme
// readers: exact types and integer ranges, null only where a field is optional, errors that name the
// key and the record, and the path of the failing value so that text readers can add its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovik::slides_detail {

// A read failure: the message, and the path (json_path_child form) of the value it concerns. A missing
// field points at the end of the object that lacks it.
struct ReadError {
  std::string message;
  std::string path;
  bool at_end = false;
};
template <typename T>
using Read = std::expected<T, ReadError>;

// Bounds nesting of block lists inside columns, well inside the stack; the text reader stops at 128.
inline constexpr std::size_t kMaxBlockNesting = 64;

// The wire names of an enumeration, in declared order.
using Names = std::span<const std::string_view>;

// "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe_value(const Json& value);
ReadError invalid_type(const Json& value, std::string_view expected);
ReadError missing_field(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`".
ReadError unknown_variant(std::string_view name, Names names);
// Prefixes the error's path with a member key or an element index.
ReadError in_member(ReadError error, std::string_view key);
ReadError in_element(ReadError error, std::size_t index);

Read<std::string> read_string(const Json& value);
Read<bool> read_bool(const Json& value);
Read<std::optional<std::string>> read_opt_string(const Json& value);
Read<std::vector<std::string>> read_string_list(const Json& value);
// Any JSON number narrowed to a 32-bit float; a value that becomes infinite is refused, since it has
// no JSON number form and could not be written back.
Read<float> read_f32(const Json& value);
Read<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type_name);
Read<std::int64_t> read_signed(const Json& value, std::string_view type_name);

template <typename Int>
Read<Int> read_uint(const Json& value, std::string_view type_name) {
  auto read = read_unsigned(value, std::numeric_limits<Int>::max(), type_name);
  if (!read) return std::unexpected(std::move(read).error());
  return static_cast<Int>(*read);
}

// A plain enumeration: the wire name as a string, or an object whose one key is the wire name and whose
// value is null or an empty object. Gives the position of the name in `names`.
Read<std::size_t> read_enum(const Json& value, Names names);

// Reads the fields of one object. Present fields are read in the order of the calls; the first bad
// value wins over any missing key, and the first missing required key (in call order) is reported last.
// Not thread-safe; one owner.
class FieldReader {
 public:
  // `value` must outlive the reader.
  FieldReader(const Json& value, std::string_view record_name);

  template <typename T, typename Fn>
  void req(std::string_view key, T& out, Fn&& reader) {
    field(key, out, reader, true);
  }
  // Absent: `out` keeps its default. Null is passed to the reader, which refuses it unless optional.
  template <typename T, typename Fn>
  void opt(std::string_view key, T& out, Fn&& reader) {
    field(key, out, reader, false);
  }
  const Json* find(std::string_view key) const;
  std::expected<void, ReadError> finish();

 private:
  template <typename T, typename Fn>
  void field(std::string_view key, T& out, Fn& reader, bool required) {
    if (error_) return;
    const Json* member = find(key);
    if (!member) {
      if (required && !missing_) missing_ = std::string(key);
      return;
    }
    auto read = reader(*member);
    if (!read) {
      error_ = in_member(std::move(read).error(), key);
      return;
    }
    out = std::move(*read);
  }

  const Json& value_;
  std::optional<ReadError> error_;
  std::optional<std::string> missing_;
};

// Converts a read error into the reader's message; with the source text at hand, the value's line and
// column are added (positions are looked up again only for the failing value).
std::string read_error_text(const ReadError& error, std::string_view text = {});

}  // namespace tovik::slides_detail
