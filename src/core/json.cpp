// The strict JSON reader (nlohmann's SAX interface driving a DOM builder of our own, which adds the
// duplicate-member, byte-order-mark and depth rules) and the compact writer with the program's escaping.
#include "core/json.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/hex.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

// A char iterator whose position is shared: the lexer reads through it, the DOM builder reads where the
// lexer is and may move it on past a stretch it has read itself (a byte list). The end iterator is fixed.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char** cursor = nullptr;
  const char* fixed = nullptr;  // set on the end iterator only

  const char* position() const { return fixed != nullptr ? fixed : *cursor; }
  reference operator*() const { return **cursor; }
  CountingIterator& operator++() {
    ++*cursor;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return position() == other.position(); }
};

// Builds the value like nlohmann's own DOM parser, refusing repeated members and deep nesting.
// Not thread-safe; one parse.
class StrictBuilder {
 public:
  StrictBuilder(std::string_view text, std::size_t max_depth, const char** cursor, JsonPositions* positions,
                const JsonByteList* byte_list = nullptr)
      : text_(text), max_depth_(max_depth), cursor_(cursor), positions_(positions), byte_list_(byte_list) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (in_byte_list() && v <= 255) {
      take_byte(static_cast<std::uint8_t>(v));
      return true;
    }
    return put(Json(v));
  }
  bool number_float(Json::number_float_t v, const std::string& /*lexeme*/) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() {
    if (in_byte_list()) finish_byte_list();
    return close();
  }

  bool key(std::string& name) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second) {
      return fault("repeated member `" + name + "`", offset());
    }
    pending_path_ = json_path_child(frame.path, name);
    if (positions_) positions_->value[pending_path_] = offset();
    member_slot_ = &(*frame.value)[name];
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: <what>".
    std::string_view what = ex.what();
    if (auto col = what.find("column "); col != std::string_view::npos) {
      if (auto colon = what.find(": ", col); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    // nlohmann counts the byte that failed (not the bytes of byte lists read here); point at it.
    position += skipped_;
    return fault(std::string(what), position > 0 ? position - 1 : 0);
  }

  Json take() { return std::move(root_); }
  const std::optional<std::string>& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string path;
    std::unordered_set<std::string> keys;
  };

  std::size_t offset() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

  bool fault(std::string what, std::size_t at) {
    if (!error_) error_ = what + " at " + json_position_text(text_, at);
    return false;
  }

  // Places a value where the parser stands and returns where it went.
  Json* place(Json&& v, std::string& path) {
    if (frames_.empty()) {
      root_ = std::move(v);
      path.clear();
      if (positions_) positions_->value[path] = offset();
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      path = json_path_child(frame.path, frame.value->size());
      if (positions_) positions_->value[path] = offset();
      frame.value->push_back(std::move(v));
      return &frame.value->back();
    }
    path = std::move(pending_path_);
    *member_slot_ = std::move(v);
    return member_slot_;
  }

  bool put(Json&& v) {
    if (in_byte_list()) leave_byte_list();
    std::string path;
    place(std::move(v), path);
    return true;
  }

  bool open(Json&& container) {
    if (frames_.size() + 1 > max_depth_) {
      return fault("nesting deeper than " + std::to_string(max_depth_) + " levels",
                   offset() > 0 ? offset() - 1 : 0);
    }
    if (in_byte_list()) leave_byte_list();
    const bool bytes = container.is_array() && byte_list_ != nullptr && next_path() == byte_list_->path;
    std::string path;
    Json* slot = place(bytes ? Json::binary({}) : std::move(container), path);
    frames_.push_back(Frame{slot, std::move(path), {}});
    if (bytes) {
      byte_frame_ = frames_.size();
      byte_count_ = 0;
      slot->get_binary().reserve(std::min<std::size_t>(count_byte_list(), byte_list_->cap));
      read_bytes_ahead();
    }
    return true;
  }

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Reads the byte list's elements straight from the text, far faster than the lexer's token at a time,
  // and moves the lexer on to the list's ']'. At the first element that is not a plain integer 0 to 255
  // followed by ',' or ']', it steps back to the element before (so the lexer, which still believes it
  // stands after '[', meets that element and its ',' itself) and leaves the rest, faults included, to the
  // lexer.
  void read_bytes_ahead() {
    const char* const start = *cursor_;
    const char* const end = text_.data() + text_.size();
    const char* p = start;
    const char* last = nullptr;  // where the last element taken before a ',' began
    for (;;) {
      const char* const element = p;
      while (p < end && is_space(*p)) ++p;
      bool plain = p < end && *p >= '0' && *p <= '9';
      unsigned value = 0;
      if (plain) {
        value = static_cast<unsigned>(*p++ - '0');
        for (int digits = 1; value != 0 && digits < 3 && p < end && *p >= '0' && *p <= '9'; ++digits)
          value = value * 10 + static_cast<unsigned>(*p++ - '0');
        plain =
            value <= 255 && !(p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E'));
        while (plain && p < end && is_space(*p)) ++p;
        plain = plain && p < end && (*p == ',' || *p == ']');
      }
      if (!plain) {
        p = element;
        if (last != nullptr) {
          p = last;
          untake_byte();
        }
        break;
      }
      take_byte(static_cast<std::uint8_t>(value));
      if (*p == ']') break;  // the lexer reads the ']' and ends the list
      last = element;
      ++p;
    }
    skipped_ += static_cast<std::size_t>(p - start);
    *cursor_ = p;
  }

  // The elements of the byte list whose '[' was just read, counted on the text ahead so the bytes are
  // stored once, without growing; 0 when the list holds anything a byte list cannot (it is then read as
  // an ordinary array anyway).
  std::size_t count_byte_list() const {
    std::size_t commas = 0;
    bool any = false;
    for (const char* p = *cursor_; p < text_.data() + text_.size(); ++p) {
      const char c = *p;
      if (c == ']') return any ? commas + 1 : 0;
      if (c == ',') {
        ++commas;
      } else if (c == '[' || c == '{' || c == '"') {
        return 0;
      } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        any = true;
      }
    }
    return 0;
  }

  // The path the next value placed will have.
  std::string next_path() const {
    if (frames_.empty()) return {};
    const Frame& frame = frames_.back();
    if (frame.value->is_array()) return json_path_child(frame.path, frame.value->size());
    return pending_path_;
  }

  bool in_byte_list() const { return byte_frame_ != 0 && byte_frame_ == frames_.size(); }

  void take_byte(std::uint8_t b) {
    ++byte_count_;
    auto& bytes = frames_.back().value->get_binary();
    if (byte_count_ <= byte_list_->cap) {
      bytes.push_back(b);
    } else if (byte_count_ == byte_list_->cap + 1) {
      Json::binary_t().swap(bytes);  // over the cap: the bytes kept so far are of no use
    }
  }

  void untake_byte() {
    auto& bytes = frames_.back().value->get_binary();
    if (byte_count_ <= byte_list_->cap) bytes.pop_back();
    --byte_count_;
  }

  void finish_byte_list() {
    if (byte_count_ > byte_list_->cap) frames_.back().value->get_binary().set_subtype(byte_count_);
    byte_frame_ = 0;
  }

  // An element that is not a byte: the list goes on as an ordinary array of what it held so far.
  void leave_byte_list() {
    Json* value = frames_.back().value;
    Json list = Json::array();
    for (std::uint8_t b : value->get_binary()) list.push_back(static_cast<Json::number_unsigned_t>(b));
    *value = std::move(list);
    byte_frame_ = 0;
  }

  bool close() {
    if (positions_) positions_->container_end[frames_.back().path] = offset() > 0 ? offset() - 1 : 0;
    frames_.pop_back();
    return true;
  }

  std::string_view text_;
  std::size_t max_depth_;
  const char** cursor_;
  JsonPositions* positions_;
  const JsonByteList* byte_list_;
  std::size_t byte_frame_ = 0;  // frames_.size() while the byte list's frame is the innermost; else 0
  std::uint64_t byte_count_ = 0;
  std::size_t skipped_ = 0;  // bytes of text read here rather than by the lexer
  Json root_;
  std::vector<Frame> frames_;
  Json* member_slot_ = nullptr;
  std::string pending_path_;
  std::optional<std::string> error_;
};

std::expected<Json, std::string> parse_strict(std::string_view text, std::size_t max_depth,
                                              JsonPositions* positions, const JsonByteList* byte_list) {
  // nlohmann skips a UTF-8 byte-order mark silently; for us it is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected("byte-order mark before the value at " + json_position_text(text, 0));
  }
  const char* cursor = text.data();
  StrictBuilder builder(text, max_depth, &cursor, positions, byte_list);
  const CountingIterator first{&cursor, nullptr};
  const CountingIterator last{&cursor, text.data() + text.size()};
  bool ok = false;
  try {
    ok = Json::sax_parse(first, last, &builder, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string("malformed JSON: ") + ex.what());
  }
  if (!ok || builder.error()) {
    return std::unexpected(builder.error() ? *builder.error() : std::string("malformed JSON"));
  }
  return builder.take();
}

void append_escaped_pointer_token(std::string& out, std::string_view key) {
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
}

void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    // nlohmann writes the shortest text that reads back exactly, and null for NaN and infinities.
    case Json::value_t::number_float:
      out += value.dump();
      return;
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      return;
    }
    default:
      out += "null";
      return;  // binary and discarded values have no JSON text
  }
}

}  // namespace

std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t max_depth) {
  return parse_strict(text, max_depth, nullptr, nullptr);
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t max_depth,
                                                   const JsonByteList& byte_list) {
  return parse_strict(text, max_depth, nullptr, &byte_list);
}

std::uint64_t byte_list_length(const Json& binary) {
  if (!binary.is_binary()) return 0;
  const Json::binary_t& bytes = binary.get_binary();
  return byte_list_over_cap(binary) ? bytes.subtype() : bytes.size();
}

bool byte_list_over_cap(const Json& binary) {
  return binary.is_binary() && binary.get_binary().has_subtype();
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, std::size_t max_depth,
                                                   JsonPositions& positions) {
  return parse_strict(text, max_depth, &positions, nullptr);
}

std::string json_path_child(std::string_view parent, std::string_view key) {
  std::string path(parent);
  path += '/';
  append_escaped_pointer_token(path, key);
  return path;
}

std::string json_path_child(std::string_view parent, std::size_t index) {
  std::string path(parent);
  path += '/';
  path += std::to_string(index);
  return path;
}

std::string json_position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = char_count(text.substr(line_start, offset - line_start)) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

void append_json_string(std::string& out, std::string_view text) {
  // Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes, so the output
  // always reads back.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = to_valid_utf8(text);
    text = repaired;
  }
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          append_hex_byte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string to_json_text(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tovik
