// The Slide record: layout, blocks, notes, optional diagram and background, cited passages and the
// state of its generation, with its one JSON form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "slides/blocks.hpp"

namespace tovik {

enum class SlideLayout {
  title_slide,
  section_header,
  title_and_content,
  two_column,
  three_column,
  quote_slide,
  stats_highlight,
  diagram_focus,
  image_right,
  image_full,
  comparison_table,
  closing,
};
enum class BackgroundKind { solid, gradient, image, pattern };
enum class DiagramKind { flowchart, sequence, class_, mindmap, gantt, pie, state, er };

// Tagged by "status"; `reason` is meaningful only for the error variant.
struct SlideStatus {
  enum class Kind { ok, pending, cancelled, error };
  Kind kind = Kind::ok;
  std::string reason;
  bool operator==(const SlideStatus&) const = default;
};

struct Background {
  BackgroundKind kind = BackgroundKind::solid;
  std::string value;
  float overlay_alpha = 0.0f;
  bool operator==(const Background&) const = default;
};

struct Diagram {
  DiagramKind kind = DiagramKind::flowchart;
  std::string mermaid_source;
  std::optional<std::string> cached_svg;
  bool operator==(const Diagram&) const = default;
};

// Plain value; copies are deep. Not thread-safe to mutate; share const copies freely.
struct Slide {
  std::string id;
  std::uint64_t index = 0;
  SlideLayout layout = SlideLayout::title_slide;
  std::vector<SlideBlock> blocks;
  std::string speaker_notes;
  std::optional<Diagram> diagram;
  std::optional<Background> background;
  std::vector<std::uint64_t> citations;
  SlideStatus status;
  bool operator==(const Slide&) const = default;
};

std::string_view slide_layout_name(SlideLayout layout);

// Reads one slide from a parsed value; the text names the key, variant or type at fault.
std::expected<Slide, std::string> slide_from_value(const Json& value);
// The slide's JSON value, keys in declared order.
Json slide_to_value(const Slide& slide);
// Compact text, as in results and the "slides:slide_ready" event.
std::string slide_to_json(const Slide& slide);

}  // namespace tovik
