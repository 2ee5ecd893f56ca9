// Readers of the model reply records: strict about types, forgiving about missing keys.
#include "slides/reply_records.hpp"

#include <functional>
#include <span>
#include <utility>

#include "slides/detail/value_reader.hpp"

namespace tovik {

namespace {

using slides_detail::Read;
using slides_detail::ReadError;

// Reads model replies by parsing the text strictly and then walking the JSON with a table of
// fields per record. Each Field pairs a key with a function that checks a value and stores it in
// one member, so a single read_record serves records with different member types. Readers nest: an
// outline reads a list of slides, and each slide reads its own lists. A failure stops the whole
// read, and its error picks up the element position or key at each level on the way out, before
// read_text turns it into a message.
template <typename R>
struct Field {
  std::string_view key;
  std::function<std::expected<void, ReadError>(const Json&, R&)> read;
};

// Wraps a value reader into a field reader that stores into a member.
template <typename R, typename T, typename Fn>
Field<R> field(std::string_view key, T R::*member, Fn reader) {
  // The member pointer and the reader are captured by value, because the static tables keep these
  // functions long after field has returned. The member is assigned only after a successful read.
  return Field<R>{key, [member, reader](const Json& value, R& out) -> std::expected<void, ReadError> {
                    auto read = reader(value);
                    if (!read) return std::unexpected(std::move(read).error());
                    out.*member = std::move(*read);
                    return {};
                  }};
}

// An object (keys in any order, unknown keys skipped; the text reader already refused repeated keys)
// or an array of the field values in declared order.
template <typename R>
Read<R> read_record(const Json& value, std::string_view name, std::span<const Field<R>> fields) {
  // Every member starts at its default, which is what a missing key or a short array leaves in
  // place.
  R out{};
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (const Field<R>& f : fields) {
        if (f.key != it.key()) continue;
        if (auto done = f.read(it.value(), out); !done) {
          return std::unexpected(slides_detail::in_member(std::move(done).error(), f.key));
        }
        break;
      }
    }
    return out;
  }
  if (value.is_array()) {
    // Only a longer array is refused. A diagram has two fields, so three elements fail with
    // "invalid length 3, expected struct DiagramRaw with 2 elements", while one element sets the
    // kind and leaves the source at its default.
    if (value.size() > fields.size()) {
      return std::unexpected(ReadError{"invalid length " + std::to_string(value.size()) + ", expected " +
                                           std::string(name) + " with " + std::to_string(fields.size()) +
                                           " elements",
                                       {}});
    }
    // Element i goes to fields[i], so the order of each table is part of the accepted format;
    // swapping two entries would change what the array form means, though not the object form.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto done = fields[i].read(value[i], out); !done) {
        return std::unexpected(slides_detail::in_element(std::move(done).error(), i));
      }
    }
    return out;
  }
  // Reached by null, strings, numbers and booleans, none of which can stand for a record.
  return std::unexpected(slides_detail::invalid_type(value, name));
}

// Builds a reader for a list out of a reader for one element. The first bad element fails the
// whole list, so no caller sees a partly read one; an empty array is a valid empty list.
template <typename T, typename Fn>
auto list_reader(Fn element) {
  return [element](const Json& value) -> Read<std::vector<T>> {
    if (!value.is_array()) return std::unexpected(slides_detail::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = element(value[i]);
      if (!item) return std::unexpected(slides_detail::in_element(std::move(item).error(), i));
      out.push_back(std::move(*item));
    }
    return out;
  };
}

Read<std::uint64_t> read_u64(const Json& value) {
  return slides_detail::read_uint<std::uint64_t>(value, "u64");
}

Read<std::vector<std::uint64_t>> read_u64_list(const Json& value) {
  return list_reader<std::uint64_t>(read_u64)(value);
}

// Accepts elements of whatever type and copies them unchanged, so a malformed block does not fail
// the slide at this stage; only a value that is not an array does.
Read<std::vector<Json>> read_any_list(const Json& value) {
  return list_reader<Json>([](const Json& v) -> Read<Json> { return v; })(value);
}

Read<OutlineSlide> read_outline_slide(const Json& value) {
  // Built once, on the first call, and only read afterwards; the language makes that first
  // initialisation safe across threads. The other record readers keep their tables in the same
  // way.
  static const Field<OutlineSlide> fields[] = {
      field("title", &OutlineSlide::title, slides_detail::read_string),
      field("layout_hint", &OutlineSlide::layout_hint, slides_detail::read_string),
      field("intent", &OutlineSlide::intent, slides_detail::read_string),
      field("topics", &OutlineSlide::topics, slides_detail::read_string_list),
      field("citation_hints", &OutlineSlide::citation_hints, read_u64_list),
  };
  return read_record<OutlineSlide>(value, "struct OutlineSlide", fields);
}

Read<OutlineRaw> read_outline(const Json& value) {
  static const Field<OutlineRaw> fields[] = {
      field("title", &OutlineRaw::title, slides_detail::read_string),
      field("subtitle", &OutlineRaw::subtitle, slides_detail::read_string),
      field("description", &OutlineRaw::description, slides_detail::read_string),
      field("slides", &OutlineRaw::slides, list_reader<OutlineSlide>(read_outline_slide)),
  };
  return read_record<OutlineRaw>(value, "struct OutlineRaw", fields);
}

Read<SlideRaw> read_slide(const Json& value) {
  static const Field<SlideRaw> fields[] = {
      field("title", &SlideRaw::title, slides_detail::read_string),
      field("layout", &SlideRaw::layout, slides_detail::read_string),
      field("blocks", &SlideRaw::blocks, read_any_list),
      field("speaker_notes", &SlideRaw::speaker_notes, slides_detail::read_string),
      field("citations", &SlideRaw::citations, read_u64_list),
  };
  return read_record<SlideRaw>(value, "struct SlideRaw", fields);
}

Read<DiagramRaw> read_diagram(const Json& value) {
  static const Field<DiagramRaw> fields[] = {
      field("kind", &DiagramRaw::kind, slides_detail::read_string),
      field("mermaid_source", &DiagramRaw::mermaid_source, slides_detail::read_string),
  };
  return read_record<DiagramRaw>(value, "struct DiagramRaw", fields);
}

// Null means no diagram, while an empty object gives a diagram that is present with default
// fields. A missing key never reaches this reader and leaves the member at its default.
Read<std::optional<DiagramRaw>> read_opt_diagram(const Json& value) {
  if (value.is_null()) return std::optional<DiagramRaw>();
  auto diagram = read_diagram(value);
  if (!diagram) return std::unexpected(std::move(diagram).error());
  return std::optional<DiagramRaw>(std::move(*diagram));
}

Read<ImageryEntry> read_imagery_entry(const Json& value) {
  static const Field<ImageryEntry> fields[] = {
      field("slide_index", &ImageryEntry::slide_index, read_u64),
      field("diagram", &ImageryEntry::diagram, read_opt_diagram),
      field("image_query", &ImageryEntry::image_query, slides_detail::read_opt_string),
  };
  return read_record<ImageryEntry>(value, "struct ImageryEntry", fields);
}

Read<ImageryRaw> read_imagery(const Json& value) {
  static const Field<ImageryRaw> fields[] = {
      field("entries", &ImageryRaw::entries, list_reader<ImageryEntry>(read_imagery_entry)),
  };
  return read_record<ImageryRaw>(value, "struct ImageryRaw", fields);
}

// The record type follows from the reader passed in, so the public functions name only the reader.
// Bad syntax and a wrong shape both come back as kind json and differ only in the message. The
// depth limit at parsing also bounds how deeply nested a value the readers can receive.
template <typename R>
Result<R> read_text(std::string_view text, Read<R> (*reader)(const Json&)) {
  auto parsed = parse_json_strict(text, kMaxJsonDepth);
  if (!parsed) return fail(AppError::json(std::move(parsed).error()));
  auto record = reader(*parsed);
  if (!record) return fail(AppError::json(slides_detail::read_error_text(record.error(), text)));
  return std::move(*record);
}

}  // namespace

Result<OutlineRaw> read_outline_raw(std::string_view text) {
  return read_text(text, read_outline);
}
Result<SlideRaw> read_slide_raw(std::string_view text) {
  return read_text(text, read_slide);
}
Result<ImageryRaw> read_imagery_raw(std::string_view text) {
  return read_text(text, read_imagery);
}

}  // namespace tovik
