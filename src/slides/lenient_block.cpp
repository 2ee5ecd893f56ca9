// Lenient reading of model block objects and clamping of blocks to the stored caps.
#include "slides/lenient_block.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "slides/generator.hpp"

namespace tovik {

namespace {

// Turns loosely shaped model JSON into typed slide blocks and then cuts them to fixed limits.
// lenient_block_from_value finds the kind in this table and passes its position to build_block,
// whose case numbers follow the table's order, so the two must change together. Reading forgives
// missing or mistyped values by using defaults or dropping items; clamp_block then trims texts,
// limits lists and reports blocks with nothing left. Columns make both stages recursive, since a
// column holds blocks of its own.
constexpr std::array<std::string_view, 12> kKinds = {"title",   "subtitle", "paragraph", "bullets",
                                                     "columns", "stats",    "quote",     "table",
                                                     "code",    "image",    "callout",   "spacer"};

// The text caps count characters, not bytes, because the cutting goes through clamp_chars.
constexpr std::size_t kTextCap = 600;
constexpr std::size_t kStatValueCap = 24;
constexpr std::size_t kStatLabelCap = 80;
constexpr std::size_t kAttributionCap = 120;
constexpr std::size_t kCellCap = 240;
constexpr std::size_t kImageTextCap = 200;
constexpr std::size_t kCodeCap = 1400;
constexpr std::size_t kMaxBullets = 8;
constexpr std::size_t kMaxColumns = 3;
constexpr std::size_t kMaxStats = 4;
constexpr std::size_t kMaxHeaders = 6;
constexpr std::size_t kMaxRows = 12;
// Depth starts at 0, so this allows three levels of bullets.
constexpr std::uint8_t kMaxDepth = 2;
constexpr std::uint8_t kMaxSpacer = 80;

// Returns null both for a missing key and for a value that is not an object, which lets callers
// pass array elements of unknown type. The pointer refers into the given object and is valid only
// while that object lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of the wrong type is treated like a missing one: the number 42 under "text" yields
// nothing and is not converted to "42".
std::optional<std::string> text_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string text_or_empty(const Json& object, std::string_view key) {
  return text_of(object, key).value_or(std::string());
}

// Only a non-negative integer counts, and only its low eight bits.
std::optional<std::uint8_t> low_byte_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  // Larger numbers wrap instead of saturating: 256 becomes 0 and 258 becomes 2. Range limits are
  // applied by the callers after this step.
  if (v->is_number_unsigned()) return static_cast<std::uint8_t>(v->get<std::uint64_t>() & 0xFF);
  // A non-negative number can also be stored as a signed integer, so it is accepted here; negative
  // numbers and fractions fall through to nothing.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()) & 0xFF);
  }
  return std::nullopt;
}

// An enumeration spelled freely: trimmed and ASCII-lowercased; nothing for a non-string.
std::optional<std::string> enum_text_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return ascii_lower(trim_white_space(v->get_ref<const std::string&>()));
}

const Json* array_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

// An element without a string "text" is skipped, and the remaining ones keep their order. Empty
// texts are still let through here and are dropped by clamp_bullets.
std::vector<BulletItem> bullet_items(const Json& object) {
  std::vector<BulletItem> items;
  const Json* array = array_of(object, "items");
  if (!array) return items;
  for (const Json& element : *array) {
    auto text = text_of(element, "text");
    if (!text) continue;
    BulletItem item;
    item.text = std::move(*text);
    // A missing depth counts as 0 and a depth of 5 becomes 2. The minimum is taken after the low
    // byte is cut out, so 256 gives 0.
    item.depth = std::min(low_byte_of(element, "depth").value_or(0), kMaxDepth);
    item.icon = text_of(element, "icon");
    items.push_back(std::move(item));
  }
  return items;
}

// Value and label must both be strings, so a numeric value such as 42 drops the item. An
// unrecognised trend merely leaves the trend unset.
std::vector<StatItem> stat_items(const Json& object) {
  std::vector<StatItem> items;
  const Json* array = array_of(object, "items");
  if (!array) return items;
  for (const Json& element : *array) {
    auto value = text_of(element, "value");
    auto label = text_of(element, "label");
    if (!value || !label) continue;
    StatItem item{std::move(*value), std::move(*label), std::nullopt};
    if (auto trend = text_of(element, "trend")) {
      // Trends are compared exactly, unlike the spellings that go through enum_text_of, so "Up"
      // sets nothing.
      if (*trend == "up") item.trend = Trend::up;
      if (*trend == "down") item.trend = Trend::down;
      if (*trend == "flat") item.trend = Trend::flat;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Reads the blocks of each column through the same entry points as top-level blocks. An inner
// block that cannot be read or has no content is dropped without affecting its neighbours.
std::vector<ColumnContent> columns_of(const Json& object) {
  std::vector<ColumnContent> columns;
  const Json* array = array_of(object, "columns");
  if (!array) return columns;
  for (const Json& element : *array) {
    const Json* blocks = array_of(element, "blocks");
    // A column needs a "blocks" array, even an empty one; with a heading alone it is dropped.
    if (!blocks) continue;
    ColumnContent column;
    column.heading = text_of(element, "heading");
    for (const Json& inner : *blocks) {
      auto block = lenient_block_from_value(inner);
      if (!block) continue;
      if (auto clamped = clamp_block(std::move(*block))) column.blocks.push_back(std::move(*clamped));
    }
    // A column may end up here without blocks. Whether its heading is enough to keep it is decided
    // in clamp_columns.
    columns.push_back(std::move(column));
  }
  return columns;
}

SlideBlock::Table table_of(const Json& object) {
  SlideBlock::Table table;
  if (const Json* headers = array_of(object, "headers")) {
    for (const Json& h : *headers) {
      if (h.is_string()) table.headers.push_back(h.get<std::string>());
    }
  }
  if (const Json* rows = array_of(object, "rows")) {
    for (const Json& row : *rows) {
      if (!row.is_array()) continue;
      std::vector<std::string> cells;
      for (const Json& cell : row)
        cells.push_back(cell.is_string() ? cell.get<std::string>() : std::string());
      table.rows.push_back(std::move(cells));
    }
  }
  return table;
}

// Builds the block for a position in kKinds. It cannot fail: absent texts become empty strings,
// and it is clamp_block that later removes blocks without content.
SlideBlock build_block(std::size_t kind, const Json& o) {
  switch (kind) {
    case 0: {
      // The level ends up between 1 and 3: missing gives 1, 0 gives 1 and 7 gives 3.
      std::uint8_t level = low_byte_of(o, "level").value_or(1);
      if (level == 0) level = 1;
      if (level > 3) level = 3;
      return SlideBlock{SlideBlock::Title{text_or_empty(o, "text"), level}};
    }
    case 1:
      return SlideBlock{SlideBlock::Subtitle{text_or_empty(o, "text")}};
    case 2: {
      // The default stands unless a known spelling matches, so an unknown emphasis does not cost
      // the slide its paragraph. The style and tone cases below work the same way.
      Emphasis emphasis = Emphasis::normal;
      if (auto e = enum_text_of(o, "emphasis")) {
        if (*e == "lead") emphasis = Emphasis::lead;
        if (*e == "quote") emphasis = Emphasis::quote;
      }
      return SlideBlock{SlideBlock::Paragraph{text_or_empty(o, "text"), emphasis}};
    }
    case 3: {
      BulletStyle style = BulletStyle::disc;
      if (auto s = enum_text_of(o, "style")) {
        if (*s == "number" || *s == "numbered") style = BulletStyle::number;
        if (*s == "check" || *s == "checkmark") style = BulletStyle::check;
      }
      return SlideBlock{SlideBlock::Bullets{bullet_items(o), style}};
    }
    case 4:
      return SlideBlock{SlideBlock::Columns{columns_of(o)}};
    case 5:
      return SlideBlock{SlideBlock::Stats{stat_items(o)}};
    case 6:
      return SlideBlock{SlideBlock::Quote{text_or_empty(o, "text"), text_of(o, "attribution")}};
    case 7:
      return SlideBlock{table_of(o)};
    case 8:
      // The "text" default applies when the language is missing or not a string; an empty string
      // is kept as it is.
      return SlideBlock{
          SlideBlock::Code{text_of(o, "language").value_or("text"), text_or_empty(o, "source")}};
    case 9:
      // Only "query" is read for an image, so any address, caption or alternative text the model
      // supplies is ignored.
      return SlideBlock{SlideBlock::Image{
          ImageSource{ImageSource::AiSuggestion{text_or_empty(o, "query")}}, std::nullopt, {}}};
    case 10: {
      CalloutTone tone = CalloutTone::info;
      if (auto t = enum_text_of(o, "tone")) {
        if (*t == "success") tone = CalloutTone::success;
        if (*t == "warn" || *t == "warning") tone = CalloutTone::warn;
        if (*t == "insight") tone = CalloutTone::insight;
      }
      return SlideBlock{SlideBlock::Callout{text_or_empty(o, "text"), tone}};
    }
    default:
      // Position 11, the spacer, is handled here. A missing height becomes 8, and the range is
      // enforced later by clamp_block.
      return SlideBlock{SlideBlock::Spacer{low_byte_of(o, "height_pct").value_or(8)}};
  }
}

// The text up to its last scalar that is not white space; invalid bytes count as content.
std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = next_scalar(text, pos);
    // The position has already moved past the scalar, so end lands just behind it and inner white
    // space is kept: "a b  " gives an end of 3 and returns "a b".
    if (!c || !is_white_space(*c)) end = pos;
  }
  return text.substr(0, end);
}

// Trimmed, then cut to `cap` characters with clamp_chars.
std::string fit(std::string_view text, std::size_t cap) {
  return slides::clamp_chars(trim_white_space(text), cap);
}

// The limit counts kept items, so empty ones do not use up a place: with ten bullets of which the
// first two are blank, the other eight all survive.
std::optional<SlideBlock> clamp_bullets(SlideBlock::Bullets b) {
  std::vector<BulletItem> kept;
  for (BulletItem& item : b.items) {
    if (kept.size() == kMaxBullets) break;
    item.text = fit(item.text, kTextCap);
    if (item.text.empty()) continue;
    // The depth is limited again because blocks that did not come from the lenient reader can be
    // passed to clamp_block too.
    item.depth = std::min(item.depth, kMaxDepth);
    kept.push_back(std::move(item));
  }
  if (kept.empty()) return std::nullopt;
  b.items = std::move(kept);
  return SlideBlock{std::move(b)};
}

std::optional<SlideBlock> clamp_columns(SlideBlock::Columns b) {
  std::vector<ColumnContent> kept;
  for (ColumnContent& column : b.columns) {
    if (kept.size() == kMaxColumns) break;
    if (column.heading) column.heading = fit(*column.heading, kTextCap);
    std::vector<SlideBlock> blocks;
    for (SlideBlock& inner : column.blocks) {
      // Calls back into clamp_block, so a nested block meets the same limits as a top-level one.
      if (auto clamped = clamp_block(std::move(inner))) blocks.push_back(std::move(*clamped));
    }
    column.blocks = std::move(blocks);
    // Either a heading or one remaining block is enough to keep a column.
    if (column.blocks.empty() && (!column.heading || column.heading->empty())) continue;
    kept.push_back(std::move(column));
  }
  if (kept.empty()) return std::nullopt;
  b.columns = std::move(kept);
  return SlideBlock{std::move(b)};
}

// A stat needs both parts after trimming; a value with a blank label is dropped and does not count
// towards the limit of four.
std::optional<SlideBlock> clamp_stats(SlideBlock::Stats b) {
  std::vector<StatItem> kept;
  for (StatItem& item : b.items) {
    if (kept.size() == kMaxStats) break;
    item.value = fit(item.value, kStatValueCap);
    item.label = fit(item.label, kStatLabelCap);
    if (item.value.empty() || item.label.empty()) continue;
    kept.push_back(std::move(item));
  }
  if (kept.empty()) return std::nullopt;
  b.items = std::move(kept);
  return SlideBlock{std::move(b)};
}

// The kept headers set the width of the table. Without any header the table is dropped even when
// it has rows, while headers without rows are enough to keep it.
std::optional<SlideBlock> clamp_table(SlideBlock::Table b) {
  std::vector<std::string> headers;
  for (const std::string& h : b.headers) {
    if (headers.size() == kMaxHeaders) break;
    std::string cut = fit(h, kCellCap);
    if (!cut.empty()) headers.push_back(std::move(cut));
  }
  if (headers.empty()) return std::nullopt;
  // Surplus rows go first, so no work is spent on fitting cells that would be discarded.
  if (b.rows.size() > kMaxRows) b.rows.resize(kMaxRows);
  for (std::vector<std::string>& row : b.rows) {
    for (std::string& cell : row) cell = fit(cell, kCellCap);
    // Makes every row as wide as the header: with 3 headers a row of 5 cells loses 2, and a row of
    // 2 gains an empty one.
    row.resize(headers.size());
  }
  b.headers = std::move(headers);
  return SlideBlock{std::move(b)};
}

// The text of a one-text block trimmed and cut to 600; nothing when it is empty.
template <typename B>
std::optional<SlideBlock> clamp_text_block(B b) {
  b.text = fit(b.text, kTextCap);
  if (b.text.empty()) return std::nullopt;
  return SlideBlock{std::move(b)};
}

}  // namespace

std::expected<SlideBlock, std::string> lenient_block_from_value(Json value) {
  const Json* kind = member(value, "kind");
  if (!kind || !kind->is_string()) return std::unexpected(std::string("missing kind"));
  // The reference points into value, which this function owns, so it is valid through the error
  // message and the build call.
  const std::string& name = kind->get_ref<const std::string&>();
  const auto found = std::find(kKinds.begin(), kKinds.end(), name);
  if (found == kKinds.end()) return std::unexpected("unknown block kind: " + name);
  // The distance from the start of kKinds is the case number build_block expects.
  return build_block(static_cast<std::size_t>(found - kKinds.begin()), value);
}

std::optional<SlideBlock> clamp_block(SlideBlock block) {
  // Visiting the moved variant lets each alternative be moved into b, so texts and lists are not
  // copied before they are cut.
  return std::visit(
      [](auto b) -> std::optional<SlideBlock> {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, SlideBlock::Title> || std::is_same_v<B, SlideBlock::Subtitle> ||
                      std::is_same_v<B, SlideBlock::Paragraph> || std::is_same_v<B, SlideBlock::Callout>) {
          return clamp_text_block(std::move(b));
        } else if constexpr (std::is_same_v<B, SlideBlock::Bullets>) {
          return clamp_bullets(std::move(b));
        } else if constexpr (std::is_same_v<B, SlideBlock::Columns>) {
          return clamp_columns(std::move(b));
        } else if constexpr (std::is_same_v<B, SlideBlock::Stats>) {
          return clamp_stats(std::move(b));
        } else if constexpr (std::is_same_v<B, SlideBlock::Quote>) {
          b.text = fit(b.text, kTextCap);
          if (b.text.empty()) return std::nullopt;
          if (b.attribution) {
            b.attribution = fit(*b.attribution, kAttributionCap);
            // A blank attribution becomes an absent one, so the quote is kept without an empty
            // credit.
            if (b.attribution->empty()) b.attribution.reset();
          }
          return SlideBlock{std::move(b)};
        } else if constexpr (std::is_same_v<B, SlideBlock::Table>) {
          return clamp_table(std::move(b));
        } else if constexpr (std::is_same_v<B, SlideBlock::Code>) {
          // Leading white space is indentation and stays; only the end is trimmed.
          const std::string_view source = trim_white_space_end(b.source);
          // source is a view into b.source; the cut text is built in full before the assignment
          // replaces what the view points at.
          b.source = slides::clamp_chars(source, kCodeCap);
          if (b.source.empty()) return std::nullopt;
          return SlideBlock{std::move(b)};
        } else if constexpr (std::is_same_v<B, SlideBlock::Image>) {
          // Emptiness is not tested here, because an image without alternative text or caption
          // still has its source to show.
          b.alt = fit(b.alt, kImageTextCap);
          if (b.caption) b.caption = fit(*b.caption, kImageTextCap);
          return SlideBlock{std::move(b)};
        } else {
          // The last branch is the spacer. Its height is held between 1 and 80, so 0 becomes 1 and
          // 200 becomes 80.
          if (b.height_pct == 0) b.height_pct = 1;
          if (b.height_pct > kMaxSpacer) b.height_pct = kMaxSpacer;
          return SlideBlock{std::move(b)};
        }
      },
      std::move(block.value));
}

}  // namespace tovik
