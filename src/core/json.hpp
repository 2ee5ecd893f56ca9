// JSON in the program: one ordered value type (members keep the order they were added in, which is the
// wire order of our records), a strict text reader, a compact writer, and a reader for argument records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 128;

// Reads one JSON value strictly: a repeated member name, a leading byte-order mark, anything but
// white space (space, tab, LF, CR) after the value, and nesting deeper than `max_depth` are errors.
// Integers stay integers (signed or unsigned); a number with a fraction or exponent is a float.
// The error text names the fault, its line and its column.
std::expected<Json, std::string> parse_json_strict(std::string_view text,
                                                   std::size_t max_depth = kMaxJsonDepth);

// A byte list inside a call's text (an export's content): the array at `path` (a json_path_child path
// from the root's "") is read straight into bytes when every element is an integer 0 to 255, so a list of
// millions of elements never becomes one value per element. Its value is then a binary value holding the
// bytes; past `cap` elements nothing more is stored (what was stored is let go) and the value is an empty
// binary whose subtype is the element count, read with byte_list_length. An array with any other element
// is read as an ordinary array (past the cap, holding only the elements from the first offending one).
struct JsonByteList {
  std::string path;
  std::size_t cap = 0;
};
std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t max_depth,
                                                   const JsonByteList& byte_list);
// For a binary value read from a byte list: the number of elements the list had, and whether that was
// more than the cap (the bytes were then not kept).
std::uint64_t byte_list_length(const Json& binary);
bool byte_list_over_cap(const Json& binary);

// Where the values of a parsed text stand, for readers that report a fault in a value they met after
// parsing. Keys are paths built with json_path_child from the root's path "".
struct JsonPositions {
  std::unordered_map<std::string, std::size_t> value;  // byte offset of the value (members: after the key)
  std::unordered_map<std::string, std::size_t> container_end;  // byte offset of an object's or array's end
};
// parse_json_strict that also records where each value stands.
std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t max_depth,
                                                   JsonPositions& positions);
// The path of a member or an element below `parent`: "/" and the key ("~" written "~0", "/" written "~1").
std::string json_path_child(std::string_view parent, std::string_view key);
std::string json_path_child(std::string_view parent, std::size_t index);
// "line L column C" (both from 1; the column counts Unicode scalar values) for a byte offset of `text`.
std::string json_position_text(std::string_view text, std::size_t offset);

// Compact text: no white space; non-ASCII written raw; escapes only ", \, the named controls
// (\b \t \n \f \r) and other controls below U+0020 as \u00xx (lower-case hex).
std::string to_json_text(const Json& value);
// Appends a JSON string literal with the same escaping rules.
void append_json_string(std::string& out, std::string_view text);

// A short description of a value's type for error texts: "null", "boolean", "integer", "float",
// "string", "array", "object".
std::string_view json_type_name(const Json& value);

// Reads the members of an argument record. Each call records the first failure; finish() reports it.
// Missing members, wrong types and out-of-range integers give texts such as
// "missing field `workspace_id`" and "invalid type: string, expected unsigned integer at `limit`".
// Not thread-safe; one owner.
class ArgReader {
 public:
  // `value` must outlive the reader.
  explicit ArgReader(const Json& value);

  bool ok() const { return !error_; }
  std::expected<void, std::string> finish() const;

  // Required members: missing or null is an error.
  void req(std::string_view key, std::string& out);
  void req(std::string_view key, bool& out);
  void req(std::string_view key, std::uint64_t& out);
  void req(std::string_view key, std::int64_t& out);
  void req(std::string_view key, std::uint32_t& out);
  void req(std::string_view key, double& out);
  void req(std::string_view key, std::vector<std::string>& out);
  void req(std::string_view key, Json& out);  // any value, null included

  // Optional members: absent or null leaves `out` as it is.
  void opt(std::string_view key, std::string& out);
  void opt(std::string_view key, bool& out);
  void opt(std::string_view key, std::uint64_t& out);
  void opt(std::string_view key, std::int64_t& out);
  void opt(std::string_view key, std::uint32_t& out);
  void opt(std::string_view key, double& out);
  void opt(std::string_view key, std::vector<std::string>& out);
  void opt(std::string_view key, std::optional<std::string>& out);
  void opt(std::string_view key, std::optional<std::uint64_t>& out);
  void opt(std::string_view key, std::optional<std::uint32_t>& out);

  // The raw member, or nullptr when absent (records a type error when the value is not an object).
  const Json* member(std::string_view key);
  // Records a failure of the caller's own (for nested records and enumerations).
  void fail(std::string message);

 private:
  template <typename T>
  void read(std::string_view key, T& out, bool required);

  const Json& value_;
  std::optional<std::string> error_;
};

}  // namespace tovik
