// Reading and writing slides with their status, background and diagram.
#include "slides/slide.hpp"

#include <array>

#include "core/json_pretty.hpp"
#include "slides/detail/block_reader.hpp"
#include "slides/detail/slide_reader.hpp"

namespace tovik {
namespace {

using slides_detail::FieldReader;
using slides_detail::Read;

// Position alone links a name to its enumerator: reading casts the index found here to the enum,
// and writing casts the enumerator back to an index. "two_column" stands at index 3, as
// SlideLayout::two_column does, so an entry added or moved here needs the same change in
// slide.hpp. The next two tables follow the same rule.
constexpr std::array<std::string_view, 12> kLayoutNames = {
    "title_slide",     "section_header", "title_and_content", "two_column", "three_column",     "quote_slide",
    "stats_highlight", "diagram_focus",  "image_right",       "image_full", "comparison_table", "closing"};
constexpr std::array<std::string_view, 4> kBackgroundNames = {"solid", "gradient", "image", "pattern"};
// "class" is a C++ keyword, so its enumerator is spelled class_; the shared index 2 ties the two
// together.
constexpr std::array<std::string_view, 8> kDiagramNames = {"flowchart", "sequence", "class", "mindmap",
                                                           "gantt",     "pie",      "state", "er"};
// In the order of SlideStatus::Kind.
constexpr std::array<std::string_view, 4> kStatusNames = {"ok", "pending", "cancelled", "error"};

// Makes the reader for an enum field: the value is looked up in `names` and the index found
// becomes the enumerator. The cast checks nothing, so `names` must list E's names in declared
// order.
template <typename E>
auto enum_reader(slides_detail::Names names) {
  return [names](const Json& v) -> Read<E> {
    auto index = slides_detail::read_enum(v, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  };
}

// The way back from enum_reader. The index is not checked, so each enumerator needs an entry in
// its table.
std::string_view name_of(std::size_t index, slides_detail::Names names) {
  return *(names.begin() + index);
}

const auto string_reader = [](const Json& v) { return slides_detail::read_string(v); };
const auto u64_reader = [](const Json& v) { return slides_detail::read_uint<std::uint64_t>(v, "u64"); };

// Reads the same object in up to two passes, because the tag decides which other keys are
// required: {"status":"ok"} is complete, while {"status":"error"} also needs "reason".
Read<SlideStatus> read_status(const Json& value) {
  SlideStatus status;
  FieldReader r(value, "internally tagged enum SlideStatus");
  std::size_t kind = 0;
  r.req("status", kind, [](const Json& v) -> Read<std::size_t> {
    // Tested before the name lookup so that a tag of the wrong type is reported as a bad variant
    // identifier.
    if (!v.is_string()) return std::unexpected(slides_detail::invalid_type(v, "variant identifier"));
    return slides_detail::read_enum(v, kStatusNames);
  });
  // Must come before the cast: `kind` starts at 0, which is Kind::ok, so an unchecked failure
  // could pass for a finished slide.
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  status.kind = static_cast<SlideStatus::Kind>(kind);
  if (status.kind == SlideStatus::Kind::error) {
    FieldReader e(value, "internally tagged enum SlideStatus");
    e.req("reason", status.reason, string_reader);
    if (auto done = e.finish(); !done) return std::unexpected(std::move(done).error());
  }
  return status;
}

// The result has two layers: the outer one carries a read error, the inner optional is empty when
// the value is null. Null is therefore a valid "no background", not a failure.
Read<std::optional<Background>> read_background(const Json& value) {
  if (value.is_null()) return std::optional<Background>();
  Background background;
  FieldReader r(value, "struct Background");
  r.req("kind", background.kind, enum_reader<BackgroundKind>(kBackgroundNames));
  r.req("value", background.value, string_reader);
  r.opt("overlay_alpha", background.overlay_alpha, [](const Json& v) { return slides_detail::read_f32(v); });
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return std::optional<Background>(std::move(background));
}

Read<std::optional<Diagram>> read_diagram(const Json& value) {
  if (value.is_null()) return std::optional<Diagram>();
  Diagram diagram;
  FieldReader r(value, "struct Diagram");
  r.req("kind", diagram.kind, enum_reader<DiagramKind>(kDiagramNames));
  r.req("mermaid_source", diagram.mermaid_source, string_reader);
  // slide_to_value writes this key as null when no drawing is cached, hence the reader for
  // optional strings.
  r.opt("cached_svg", diagram.cached_svg, [](const Json& v) { return slides_detail::read_opt_string(v); });
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return std::optional<Diagram>(std::move(diagram));
}

// Stops at the first bad element and adds its position, counted from 0, to the error: [3, "x"]
// fails at element 1 and the 3 is discarded. An empty array gives an empty list.
Read<std::vector<std::uint64_t>> read_positions(const Json& value) {
  if (!value.is_array()) return std::unexpected(slides_detail::invalid_type(value, "a sequence"));
  std::vector<std::uint64_t> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto n = u64_reader(value[i]);
    if (!n) return std::unexpected(slides_detail::in_element(std::move(n).error(), i));
    out.push_back(*n);
  }
  return out;
}

}  // namespace

namespace slides_detail {

// Only "id" and "layout" are required. The results of the single reads are not looked at; finish()
// reports a failure, so the half-filled slide must not be used before that check.
Read<Slide> read_slide(const Json& value) {
  Slide slide;
  FieldReader r(value, "struct Slide");
  r.req("id", slide.id, string_reader);
  r.opt("index", slide.index, u64_reader);
  r.req("layout", slide.layout, enum_reader<SlideLayout>(kLayoutNames));
  r.opt("blocks", slide.blocks, [](const Json& v) { return read_blocks(v); });
  r.opt("speaker_notes", slide.speaker_notes, string_reader);
  r.opt("diagram", slide.diagram, read_diagram);
  r.opt("background", slide.background, read_background);
  r.opt("citations", slide.citations, read_positions);
  r.opt("status", slide.status, read_status);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return slide;
}

}  // namespace slides_detail

std::string_view slide_layout_name(SlideLayout layout) {
  return name_of(static_cast<std::size_t>(layout), kLayoutNames);
}

Json slide_to_value(const Slide& slide) {
  Json out = Json::object();
  out["id"] = slide.id;
  out["index"] = slide.index;
  out["layout"] = slide_layout_name(slide.layout);
  Json blocks = Json::array();
  for (const SlideBlock& block : slide.blocks) blocks.push_back(block_to_json_value(block));
  out["blocks"] = std::move(blocks);
  out["speaker_notes"] = slide.speaker_notes;
  if (slide.diagram) {
    // Both branches for cached_svg are spelled as Json because the conditional needs one common
    // type; Json() is null.
    out["diagram"] =
        Json{{"kind", name_of(static_cast<std::size_t>(slide.diagram->kind), kDiagramNames)},
             {"mermaid_source", slide.diagram->mermaid_source},
             {"cached_svg", slide.diagram->cached_svg ? Json(*slide.diagram->cached_svg) : Json()}};
  } else {
    out["diagram"] = nullptr;
  }
  if (slide.background) {
    // A float widened to double no longer has its short decimal form (0.1f becomes
    // 0.10000000149011612), so the alpha goes through json_from_f32.
    out["background"] =
        Json{{"kind", name_of(static_cast<std::size_t>(slide.background->kind), kBackgroundNames)},
             {"value", slide.background->value},
             {"overlay_alpha", json_from_f32(slide.background->overlay_alpha)}};
  } else {
    out["background"] = nullptr;
  }
  out["citations"] = slide.citations;
  Json status = Json::object();
  status["status"] = name_of(static_cast<std::size_t>(slide.status.kind), kStatusNames);
  // Mirrors read_status, which asks for "reason" only with the error tag. Text left in `reason`
  // under another kind is not written.
  if (slide.status.kind == SlideStatus::Kind::error) status["reason"] = slide.status.reason;
  out["status"] = std::move(status);
  return out;
}

std::string slide_to_json(const Slide& slide) {
  return to_json_text(slide_to_value(slide));
}

// The public way into read_slide: the structured error is turned into plain text here, so callers
// need nothing from slides_detail.
std::expected<Slide, std::string> slide_from_value(const Json& value) {
  auto read = slides_detail::read_slide(value);
  if (!read) return std::unexpected(slides_detail::read_error_text(read.error()));
  return std::move(*read);
}

}  // namespace tovik
