// Settings record <-> JSON: the strict member reader shared by the text and value forms, the three
// writers, and loading and saving "config.json".
#include "settings/file.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "core/fs.hpp"
#include "core/log.hpp"

namespace tovik {
namespace {

// Tables built by the fields_of overloads tie each JSON key to a reference into a Settings that
// starts from the defaults, and one RecordReader walks a parsed value against those tables.
// Reading stops at the first fault, which the reader keeps; parse_settings adds a text position to
// it, settings_from_value just the dotted path. Writing goes through ordered_value, which lists
// the members by hand, so a new member has to be added both there and in its fields_of table.
// Loading falls back to defaults when the text does not parse, and saves share one mutex around
// the file write.
constexpr std::string_view kLogTarget = "tovik_lib::settings";
constexpr std::string_view kFileName = "config.json";
constexpr std::string_view kBackupName = "config.json.bak";

// Where a value sits: its pointer path (to find its place in the text) and the dotted member path
// that error texts show.
struct Path {
  // Used by parse_settings as the lookup key into JsonPositions, so it has to be built with
  // json_path_child, step by step, from the empty root path.
  std::string pointer;
  std::string display;
};

// The root has an empty display path, so a top-level member shows as "rag" with no leading dot,
// and a member below it as "rag.top_k".
Path member_path(const Path& parent, std::string_view key) {
  return {json_path_child(parent.pointer, key),
          parent.display.empty() ? std::string(key) : parent.display + "." + std::string(key)};
}
// The two paths differ on purpose for positional records: element 3 of a Settings array is located
// in the text by its index 3 but shown to the user as "providers", the key its table holds there.
Path element_path(const Path& parent, std::size_t index, std::string_view key) {
  return {json_path_child(parent.pointer, index),
          parent.display.empty() ? std::string(key) : parent.display + "." + std::string(key)};
}

// The first fault met; `at_end` places it at the end of the container rather than at the value.
struct Fault {
  Path path;
  std::string problem;
  // Set for absent members and wrong element counts, where no single value is to blame; it makes
  // parse_settings look in container_end instead of value.
  bool at_end = false;
};

// Decides which fault is reported when a record has several, since reading ends at the first one.
// It has no effect on a record that reads well, nor on positional arrays.
enum class MemberOrder { text, ascending_key };

using ReadFn = std::function<bool(const Json&, const Path&)>;
// One table row. The key is a view, so it must refer to text that outlives the table (the tables
// here use literals), and `read` holds references to the reader and to the target record, so a row
// must not outlive either.
struct Field {
  std::string_view key;
  bool required;
  ReadFn read;
};

// Numbers show their type and value, strings show their text in quotes without escaping, and other
// types show just the type name, so a large object or array never ends up inside an error text.
std::string found_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return std::string(json_type_name(v)) + " `" + to_json_text(v) + "`";
    case Json::value_t::string:
      return "string \"" + v.get_ref<const std::string&>() + "\"";
    default:
      return std::string(json_type_name(v));
  }
}

// Reads records by the member rules shared by the text and the value form. Not thread-safe; one read.
class RecordReader {
 public:
  explicit RecordReader(MemberOrder order) : order_(order) {}

  const std::optional<Fault>& fault() const { return fault_; }

  // Keeps the first fault and ignores later ones. It returns false so that a reader can report and
  // stop in one statement; each failing path in this class ends here, which lets callers
  // dereference fault() after a false result.
  bool bad(const Path& path, std::string problem, bool at_end = false) {
    if (!fault_) fault_ = Fault{path, std::move(problem), at_end};
    return false;
  }

  bool read(const Json& v, const Path& path, std::string& out) {
    if (!v.is_string()) return bad(path, "invalid type: " + found_text(v) + ", expected a string");
    out = v.get<std::string>();
    return true;
  }

  bool read(const Json& v, const Path& path, bool& out) {
    if (!v.is_boolean()) return bad(path, "invalid type: " + found_text(v) + ", expected a boolean");
    out = v.get<bool>();
    return true;
  }

  // std::is_unsigned_v is true for bool as well, so the constraint keeps bool out and leaves it to
  // the overload above.
  template <typename Int>
  requires std::is_unsigned_v<Int> &&
      (!std::is_same_v<Int, bool>)bool read(const Json& v, const Path& path, Int& out) {
    // For an unsigned type `digits` is its full width in bits, so a 16-bit target is named "u16"
    // in the error text.
    const std::string want = "u" + std::to_string(std::numeric_limits<Int>::digits);
    // A value built in memory may hold a non-negative number as a signed integer.
    const bool non_negative = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    if (non_negative) {
      const auto n = v.get<std::uint64_t>();
      // Compared in 64 bits before narrowing: for an 8-bit target 300 is above 255 and is refused,
      // where a bare cast would wrap it to 44.
      if (n > std::numeric_limits<Int>::max()) {
        return bad(path, "invalid value: integer `" + std::to_string(n) + "`, expected " + want);
      }
      out = static_cast<Int>(n);
      return true;
    }
    // Non-negative integers have returned by now, so this branch sees negative ones: -1 is an
    // invalid value, not an invalid type.
    if (v.is_number_integer()) {
      return bad(path,
                 "invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " + want);
    }
    // Floats land here even when they are whole: 5.0 is refused as an invalid type and is not
    // rounded or converted.
    return bad(path, "invalid type: " + found_text(v) + ", expected " + want);
  }

  bool read(const Json& v, const Path& path, UiTheme& out) {
    // A unit variant may also come as a one-member object {"dark": null}.
    const bool tagged = v.is_object() && v.size() == 1 && v.begin().value().is_null();
    // Must come before the name is taken below, because get_ref throws when the value is not a
    // string.
    if (!tagged && !v.is_string())
      return bad(path, "invalid type: " + found_text(v) + ", expected enum UiTheme");
    const std::string& name = tagged ? v.begin().key() : v.get_ref<const std::string&>();
    // Matches against ui_theme_name, the same function ordered_value writes with, so a saved theme
    // reads back. The comparison is exact, so "Dark" is refused. A new theme must be added to this
    // list and to the error text after it.
    for (UiTheme theme : {UiTheme::system, UiTheme::light, UiTheme::dark}) {
      if (ui_theme_name(theme) == name) {
        out = theme;
        return true;
      }
    }
    return bad(path, "unknown variant `" + name + "`, expected one of `system`, `light`, `dark`");
  }

  // Reads a record given as an object or a positional array.
  bool record(const Json& v, const Path& path, std::string_view name, const std::vector<Field>& fields) {
    if (v.is_object()) return object(v, path, name, fields);
    if (v.is_array()) return array(v, path, name, fields);
    return bad(path, "invalid type: " + found_text(v) + ", expected struct " + std::string(name));
  }

 private:
  bool object(const Json& v, const Path& path, std::string_view /*name*/, const std::vector<Field>& fields) {
    // Views into the keys of `v`, which stays unchanged during the read. Collecting them first
    // lets the ascending form sort the visiting order without copying the value.
    std::vector<std::string_view> keys;
    keys.reserve(v.size());
    for (const auto& item : v.items()) keys.emplace_back(item.key());
    if (order_ == MemberOrder::ascending_key) std::sort(keys.begin(), keys.end());
    std::vector<bool> seen(fields.size(), false);
    for (std::string_view key : keys) {
      auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
      if (field == fields.end()) continue;  // unknown members are dropped
      // Marked by table position before the value is read, so the later check for missing members
      // needs no second search.
      seen[static_cast<std::size_t>(field - fields.begin())] = true;
      if (!field->read(v.find(key).value(), member_path(path, key))) return false;
    }
    // Runs after all present members have been read, so a bad value wins over a missing one: an
    // object with "version": "1" and no "rag" reports the type of version. Among missing members
    // the first in table order is named, which for an empty Settings object is `version`.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required)
        return bad(path, "missing field `" + std::string(fields[i].key) + "`", true);
    }
    return true;
  }

  // In this form the table order is the format: element i goes to fields[i]. Inserting or
  // reordering rows changes what existing positional records mean, so new optional members belong
  // at the end.
  bool array(const Json& v, const Path& path, std::string_view name, const std::vector<Field>& fields) {
    const std::size_t count = v.size();
    // Extra elements cannot be dropped like unknown members, as they have no name. The check comes
    // first, so it also keeps the index into `fields` below in range.
    if (count > fields.size()) {
      return bad(path,
                 "invalid length " + std::to_string(count) + ", expected struct " + std::string(name) +
                     " with at most " + std::to_string(fields.size()) + " elements",
                 true);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!fields[i].read(v[i], element_path(path, i, fields[i].key))) return false;
    }
    // Missing trailing elements are accepted if their rows are optional. RagConfig with four
    // elements passes and the other four keep their defaults; with two, the row at index 2 is
    // required and the text says "at least 3 elements".
    for (std::size_t i = count; i < fields.size(); ++i) {
      if (fields[i].required) {
        return bad(path,
                   "invalid length " + std::to_string(count) + ", expected struct " + std::string(name) +
                       " with at least " + std::to_string(i + 1) + " elements",
                   true);
      }
    }
    return true;
  }

  MemberOrder order_;
  std::optional<Fault> fault_;
};

template <typename T>
Field scalar(RecordReader& r, std::string_view key, bool required, T& out) {
  // The type of `out` picks the read overload at compile time, so changing a member's type in the
  // record also changes what JSON it accepts.
  return {key, required, [&r, &out](const Json& v, const Path& p) { return r.read(v, p, out); }};
}

// All three members are required, so a provider object that is present but partial is refused
// rather than topped up from the defaults. The same holds for the other provider records below.
std::vector<Field> fields_of(RecordReader& r, OllamaConfig& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "embed_model", true, c.embed_model),
          scalar(r, "chat_model", true, c.chat_model)};
}
std::vector<Field> fields_of(RecordReader& r, OpenAiConfig& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "embed_model", true, c.embed_model),
          scalar(r, "chat_model", true, c.chat_model)};
}
std::vector<Field> fields_of(RecordReader& r, OpenAiCompatConfig& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "embed_model", true, c.embed_model),
          scalar(r, "chat_model", true, c.chat_model)};
}
std::vector<Field> fields_of(RecordReader& r, GeminiConfig& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "embed_model", true, c.embed_model),
          scalar(r, "chat_model", true, c.chat_model)};
}
std::vector<Field> fields_of(RecordReader& r, MistralConfig& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "embed_model", true, c.embed_model),
          scalar(r, "chat_model", true, c.chat_model)};
}
// For provider records without an embed_model. One given in the object form is dropped as an
// unknown member; in a positional array it would count as an element and be refused as a third.
template <typename TwoField>
std::vector<Field> two_fields(RecordReader& r, TwoField& c) {
  return {scalar(r, "base_url", true, c.base_url), scalar(r, "chat_model", true, c.chat_model)};
}
std::vector<Field> fields_of(RecordReader& r, AnthropicConfig& c) {
  return two_fields(r, c);
}
std::vector<Field> fields_of(RecordReader& r, CohereConfig& c) {
  return two_fields(r, c);
}
std::vector<Field> fields_of(RecordReader& r, DeepSeekConfig& c) {
  return two_fields(r, c);
}
std::vector<Field> fields_of(RecordReader& r, XAiConfig& c) {
  return two_fields(r, c);
}
std::vector<Field> fields_of(RecordReader& r, GroqConfig& c) {
  return two_fields(r, c);
}
std::vector<Field> fields_of(RecordReader& r, OpenRouterConfig& c) {
  return two_fields(r, c);
}

// A sub-record member: read as a record when present; when absent it keeps the default it holds.
template <typename Rec>
Field sub(RecordReader& r, std::string_view key, bool required, std::string_view name, Rec& out) {
  // fields_of is looked up when this template is instantiated, through the argument types, so
  // overloads declared further down are found too.
  return {key, required, [&r, &out, name](const Json& v, const Path& p) {
            Rec fresh = out;  // the defaults, for members the record lets a file leave out
            if (!r.record(v, p, name, fields_of(r, fresh))) return false;
            // Assigned after the whole sub-record has read, so a fault halfway leaves `out` as it
            // was.
            out = std::move(fresh);
            return true;
          }};
}

// The last seven providers may be absent, and then keep what settings_default gave them. The
// required rows come first, here and in the other mixed tables, because a positional array can
// leave out members just at its end.
std::vector<Field> fields_of(RecordReader& r, Providers& c) {
  return {sub(r, "ollama", true, "OllamaConfig", c.ollama),
          sub(r, "openai", true, "OpenAiConfig", c.openai),
          sub(r, "anthropic", true, "AnthropicConfig", c.anthropic),
          sub(r, "openai_compat", true, "OpenAiCompatConfig", c.openai_compat),
          sub(r, "gemini", false, "GeminiConfig", c.gemini),
          sub(r, "mistral", false, "MistralConfig", c.mistral),
          sub(r, "cohere", false, "CohereConfig", c.cohere),
          sub(r, "deepseek", false, "DeepSeekConfig", c.deepseek),
          sub(r, "xai", false, "XAiConfig", c.xai),
          sub(r, "groq", false, "GroqConfig", c.groq),
          sub(r, "openrouter", false, "OpenRouterConfig", c.openrouter)};
}
std::vector<Field> fields_of(RecordReader& r, RagConfig& c) {
  return {scalar(r, "top_k", true, c.top_k),
          scalar(r, "chunk_size_chars", true, c.chunk_size_chars),
          scalar(r, "chunk_overlap_pct", true, c.chunk_overlap_pct),
          scalar(r, "max_context_chars", true, c.max_context_chars),
          scalar(r, "hybrid_enabled", false, c.hybrid_enabled),
          scalar(r, "hybrid_pool", false, c.hybrid_pool),
          scalar(r, "rrf_k", false, c.rrf_k),
          scalar(r, "full_context_max_chars", false, c.full_context_max_chars)};
}
std::vector<Field> fields_of(RecordReader& r, UiConfig& c) {
  return {scalar(r, "theme", true, c.theme)};
}
std::vector<Field> fields_of(RecordReader& r, WatcherConfig& c) {
  return {scalar(r, "enabled", true, c.enabled), scalar(r, "auto_reindex", true, c.auto_reindex)};
}
std::vector<Field> fields_of(RecordReader& r, UpdaterConfig& c) {
  return {scalar(r, "check_on_startup", true, c.check_on_startup), scalar(r, "endpoint", true, c.endpoint)};
}
// No row is required, so an empty object or an empty array reads as the defaults.
std::vector<Field> fields_of(RecordReader& r, SlideSettings& c) {
  return {scalar(r, "default_theme_id", false, c.default_theme_id),
          scalar(r, "default_aspect_ratio", false, c.default_aspect_ratio),
          scalar(r, "default_slide_count", false, c.default_slide_count),
          scalar(r, "default_density", false, c.default_density),
          scalar(r, "default_include_diagrams", false, c.default_include_diagrams),
          scalar(r, "default_include_image_suggestions", false, c.default_include_image_suggestions),
          scalar(r, "default_audience", false, c.default_audience),
          scalar(r, "pptx_export_path", false, c.pptx_export_path),
          scalar(r, "keep_history_versions", false, c.keep_history_versions)};
}
std::vector<Field> fields_of(RecordReader& r, Settings& c) {
  return {scalar(r, "version", true, c.version),
          scalar(r, "active_chat_provider", true, c.active_chat_provider),
          scalar(r, "active_embed_provider", true, c.active_embed_provider),
          sub(r, "providers", true, "Providers", c.providers),
          sub(r, "rag", true, "RagConfig", c.rag),
          sub(r, "ui", true, "UiConfig", c.ui),
          scalar(r, "onboarded", true, c.onboarded),
          sub(r, "watcher", false, "WatcherConfig", c.watcher),
          sub(r, "updater", false, "UpdaterConfig", c.updater),
          scalar(r, "telemetry_enabled", false, c.telemetry_enabled),
          scalar(r, "quick_ask_hotkey", false, c.quick_ask_hotkey),
          sub(r, "slides", false, "SlideSettings", c.slides)};
}

// A fault of the top-level record itself, such as a missing `version`, has an empty path and gets
// no prefix; others read like "rag.top_k: invalid type: ...".
std::string with_path(const Fault& fault) {
  return fault.path.display.empty() ? fault.problem : fault.path.display + ": " + fault.problem;
}

// The record as a value in declaration order (the order of both text layouts).
Json ordered_value(const Settings& s) {
  auto three = [](const auto& c) {
    Json o = Json::object();
    o["base_url"] = c.base_url;
    o["embed_model"] = c.embed_model;
    o["chat_model"] = c.chat_model;
    return o;
  };
  auto two = [](const auto& c) {
    Json o = Json::object();
    o["base_url"] = c.base_url;
    o["chat_model"] = c.chat_model;
    return o;
  };
  Json providers = Json::object();
  providers["ollama"] = three(s.providers.ollama);
  providers["openai"] = three(s.providers.openai);
  providers["anthropic"] = two(s.providers.anthropic);
  providers["openai_compat"] = three(s.providers.openai_compat);
  providers["gemini"] = three(s.providers.gemini);
  providers["mistral"] = three(s.providers.mistral);
  providers["cohere"] = two(s.providers.cohere);
  providers["deepseek"] = two(s.providers.deepseek);
  providers["xai"] = two(s.providers.xai);
  providers["groq"] = two(s.providers.groq);
  providers["openrouter"] = two(s.providers.openrouter);

  Json rag = Json::object();
  rag["top_k"] = s.rag.top_k;
  rag["chunk_size_chars"] = s.rag.chunk_size_chars;
  rag["chunk_overlap_pct"] = static_cast<std::uint64_t>(s.rag.chunk_overlap_pct);
  rag["max_context_chars"] = s.rag.max_context_chars;
  rag["hybrid_enabled"] = s.rag.hybrid_enabled;
  rag["hybrid_pool"] = s.rag.hybrid_pool;
  rag["rrf_k"] = s.rag.rrf_k;
  rag["full_context_max_chars"] = s.rag.full_context_max_chars;

  Json slides = Json::object();
  slides["default_theme_id"] = s.slides.default_theme_id;
  slides["default_aspect_ratio"] = s.slides.default_aspect_ratio;
  slides["default_slide_count"] = static_cast<std::uint64_t>(s.slides.default_slide_count);
  slides["default_density"] = s.slides.default_density;
  slides["default_include_diagrams"] = s.slides.default_include_diagrams;
  slides["default_include_image_suggestions"] = s.slides.default_include_image_suggestions;
  slides["default_audience"] = s.slides.default_audience;
  slides["pptx_export_path"] = s.slides.pptx_export_path;
  slides["keep_history_versions"] = static_cast<std::uint64_t>(s.slides.keep_history_versions);

  Json out = Json::object();
  out["version"] = static_cast<std::uint64_t>(s.version);
  out["active_chat_provider"] = s.active_chat_provider;
  out["active_embed_provider"] = s.active_embed_provider;
  out["providers"] = std::move(providers);
  out["rag"] = std::move(rag);
  out["ui"] = Json::object({{"theme", std::string(ui_theme_name(s.ui.theme))}});
  out["onboarded"] = s.onboarded;
  out["watcher"] = Json::object({{"enabled", s.watcher.enabled}, {"auto_reindex", s.watcher.auto_reindex}});
  out["updater"] =
      Json::object({{"check_on_startup", s.updater.check_on_startup}, {"endpoint", s.updater.endpoint}});
  out["telemetry_enabled"] = s.telemetry_enabled;
  out["quick_ask_hotkey"] = s.quick_ask_hotkey;
  out["slides"] = std::move(slides);
  return out;
}

// Inserting the keys in sorted order is enough to order the result, as Json keeps insertion order.
// It recurses into objects alone: an object inside an array would keep its order, which does not
// arise here because ordered_value builds no arrays.
Json sorted_copy(const Json& v) {
  if (!v.is_object()) return v;
  std::vector<std::string> keys;
  for (const auto& item : v.items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const std::string& key : keys) out[key] = sorted_copy(v.at(key));
  return out;
}

void append_pretty(std::string& out, const Json& v, std::size_t level) {
  // Scalars, arrays and empty objects go out in compact form on the current line, so an empty
  // object stays "{}" instead of spanning two lines.
  if (!v.is_object() || v.empty()) {
    out += to_json_text(v);
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& item : v.items()) {
    // The comma is written before each member except the first, so no trailing comma can follow
    // the last one.
    out += first ? "\n" : ",\n";
    first = false;
    // `level` is the depth of the enclosing brace: members of the root get 2 spaces, those of
    // "rag" (level 1) get 4, and the closing brace of "rag" returns to 2.
    out.append(2 * (level + 1), ' ');
    append_json_string(out, item.key());
    out += ": ";
    append_pretty(out, item.value(), level + 1);
  }
  out += '\n';
  out.append(2 * level, ' ');
  out += '}';
}

// One save at a time, so saves land in the order they were made.
std::mutex& save_mutex() {
  // A function-local static is initialised once, on first use, even when threads race to it. It
  // orders saves within this process, not between processes.
  static std::mutex mutex;
  return mutex;
}

// Keeps the text of an unreadable "config.json" before a later save replaces it.
void keep_unreadable_copy(const std::filesystem::path& dir, std::string_view text) {
  const std::filesystem::path backup = dir / kBackupName;
  // A failed copy is logged and goes no further, so it cannot stop the program from starting with
  // defaults. The name is fixed, so a newer unreadable text takes the place of an older copy.
  if (auto kept = write_atomic(backup, text, Durability::sync); !kept) {
    log_warn(kLogTarget, "could not keep a copy of the unreadable config.json",
             {{"error", app_error_fmt(kept.error())}});
    return;
  }
  log_warn(kLogTarget, "kept a copy of the unreadable config.json", {{"path", path_to_utf8(backup)}});
}

}  // namespace

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  JsonPositions positions;
  auto value = parse_json_strict(text, kMaxJsonDepth, positions);
  if (!value) return std::unexpected(std::move(value).error());
  // Optional members that the text leaves out keep these values, so the record must be filled
  // before reading starts. After a fault `out` may be half overwritten, and it is discarded.
  Settings out = settings_default();
  RecordReader reader(MemberOrder::text);
  if (reader.record(*value, Path{}, "Settings", fields_of(reader, out))) return out;
  const Fault& fault = *reader.fault();
  const auto& where = fault.at_end ? positions.container_end : positions.value;
  std::string message = with_path(fault);
  // If no position was recorded for the path, the message goes out without one instead of failing.
  if (auto it = where.find(fault.path.pointer); it != where.end()) {
    message += " at " + json_position_text(text, it->second);
  }
  return std::unexpected(std::move(message));
}

std::expected<Settings, std::string> settings_from_value(Json value) {
  Settings out = settings_default();
  // Sorting makes the reported fault independent of how the value was put together: with faults in
  // both "version" and "rag", the one in "rag" is named.
  RecordReader reader(MemberOrder::ascending_key);
  if (reader.record(value, Path{}, "Settings", fields_of(reader, out))) return out;
  return std::unexpected(with_path(*reader.fault()));
}

std::string settings_to_json(const Settings& settings) {
  return to_json_text(ordered_value(settings));
}

std::string settings_to_json_pretty(const Settings& settings) {
  std::string out;
  append_pretty(out, ordered_value(settings), 0);
  return out;
}

Json settings_to_value(const Settings& settings) {
  return sorted_copy(ordered_value(settings));
}

Json settings_to_wire_value(const Settings& settings) {
  return ordered_value(settings);
}

Status save_settings(const Settings& settings, const std::filesystem::path& dir) {
  if (auto made = create_dirs(dir); !made) return made;
  // Rendered before the lock is taken, so the lock covers just the file write.
  const std::string text = settings_to_json_pretty(settings);
  std::lock_guard lock(save_mutex());
  // Forced to the device before the rename: a crash right after a save must not leave an empty file.
  return write_atomic(dir / kFileName, text, Durability::sync);
}

Result<Settings> load_settings(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kFileName;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    Settings defaults = settings_default();
    // A start without a file fails if the defaults cannot be saved, although they are at hand, so
    // an unwritable folder shows up at once.
    if (auto saved = save_settings(defaults, dir); !saved) return fail(std::move(saved).error());
    return defaults;
  }
  auto text = read_file_text(file);
  // A read error is passed on rather than replaced by defaults, unlike text that was read but does
  // not parse.
  if (!text) return fail(std::move(text).error());
  auto parsed = parse_settings(*text);
  if (parsed) return std::move(*parsed);
  log_warn(kLogTarget, "config.json unreadable, falling back to defaults", {{"error", parsed.error()}});
  keep_unreadable_copy(dir, *text);
  // Returned without saving, so the user's file stays in place for repair until the next
  // save_settings overwrites it; the copy made above covers that case.
  return settings_default();
}

}  // namespace tovik
