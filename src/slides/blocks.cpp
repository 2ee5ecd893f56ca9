// Reading and writing slide blocks, their items and image sources.
#include "slides/blocks.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "slides/detail/block_reader.hpp"

namespace tovik {

// Converts slide blocks between JSON and typed values, and compares them. Reading goes from
// blocks_from_value through read_blocks to read_block, and a columns block leads back into
// read_blocks one level deeper; the first bad list element stops its list, and the error gains an
// index at each list it leaves. Writing builds the JSON in block_to_json_value, and block_to_value
// then sorts its keys. The name arrays tie the two directions together, since a name's position
// stands for an enumerator or a variant alternative.
bool ColumnContent::operator==(const ColumnContent& other) const {
  return heading == other.heading && blocks == other.blocks;
}

// Variants are equal when they hold the same alternative with equal contents. For columns this
// comes back here through ColumnContent, so whole trees are compared.
bool SlideBlock::operator==(const SlideBlock& other) const {
  return value == other.value;
}

namespace {

using slides_detail::FieldReader;
using slides_detail::in_element;
using slides_detail::Read;
using slides_detail::ReadError;

// The position is both the case number in read_block and the index of the alternative in
// SlideBlock's variant: "quote" is 6 in both. A name added or moved here needs the same change in
// the variant and in the switch.
constexpr std::array<std::string_view, 12> kKindNames = {"title",   "subtitle", "paragraph", "bullets",
                                                         "columns", "stats",    "quote",     "table",
                                                         "code",    "image",    "callout",   "spacer"};
// In this and the next three lists the position is the enumerator's numeric value, because
// enum_reader and enum_name cast between the two. Reordering one side alone would silently change
// meanings.
constexpr std::array<std::string_view, 3> kEmphasisNames = {"normal", "lead", "quote"};
constexpr std::array<std::string_view, 3> kBulletStyleNames = {"disc", "number", "check"};
constexpr std::array<std::string_view, 4> kToneNames = {"info", "success", "warn", "insight"};
constexpr std::array<std::string_view, 3> kTrendNames = {"up", "down", "flat"};
// The position is the case number in read_image_source. The writer, image_source_value, spells
// these names out itself, so a renamed type has to change in both places.
constexpr std::array<std::string_view, 4> kImageTypeNames = {"file", "data_url", "external", "ai_suggestion"};

// Builds a reader that can be handed to a field or list: it finds the text's position in `names`
// and casts that to E.
template <typename E>
auto enum_reader(slides_detail::Names names) {
  return [names](const Json& v) -> Read<E> {
    auto index = slides_detail::read_enum(v, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  };
}

// The inverse of enum_reader. The position is not checked, so `names` must be the list belonging
// to E and hold an entry for every enumerator.
template <typename E>
std::string_view enum_name(E value, slides_detail::Names names) {
  return *(names.begin() + static_cast<std::size_t>(value));
}

const auto string_reader = [](const Json& v) { return slides_detail::read_string(v); };
const auto opt_string_reader = [](const Json& v) { return slides_detail::read_opt_string(v); };
const auto u8_reader = [](const Json& v) { return slides_detail::read_uint<std::uint8_t>(v, "u8"); };

// All or nothing: one bad element discards those already read. An empty array gives an empty
// vector.
template <typename T, typename Fn>
Read<std::vector<T>> read_list(const Json& value, Fn&& item_reader) {
  if (!value.is_array()) return std::unexpected(slides_detail::invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = item_reader(value[i]);
    // The index counts from zero, so a bad third item is marked 2. In nested lists each level adds
    // its own index as the error passes outwards.
    if (!item) return std::unexpected(in_element(std::move(item).error(), i));
    out.push_back(std::move(*item));
  }
  return out;
}

Read<BulletItem> read_bullet_item(const Json& value) {
  BulletItem item;
  FieldReader r(value, "struct BulletItem");
  r.req("text", item.text, string_reader);
  r.opt("depth", item.depth, u8_reader);
  r.opt("icon", item.icon, opt_string_reader);
  // Field faults surface at finish, so the item may be used only after this check.
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return item;
}

Read<StatItem> read_stat_item(const Json& value) {
  StatItem item;
  FieldReader r(value, "struct StatItem");
  r.req("value", item.value, string_reader);
  r.req("label", item.label, string_reader);
  r.opt("trend", item.trend, [](const Json& v) -> Read<std::optional<Trend>> {
    // The enum reader knows names only, so null is taken out first and means no trend.
    if (v.is_null()) return std::optional<Trend>();
    auto trend = enum_reader<Trend>(kTrendNames)(v);
    if (!trend) return std::unexpected(std::move(trend).error());
    return std::optional<Trend>(*trend);
  });
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return item;
}

// `nesting` is the level of the blocks inside this column; read_block has already raised it, so it
// is passed on unchanged.
Read<ColumnContent> read_column(const Json& value, std::size_t nesting) {
  ColumnContent column;
  FieldReader r(value, "struct ColumnContent");
  r.opt("heading", column.heading, opt_string_reader);
  r.req("blocks", column.blocks, [nesting](const Json& v) { return slides_detail::read_blocks(v, nesting); });
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return column;
}

// Reads the object twice: once for "type" alone, then with a second reader for the fields that
// type calls for.
Read<ImageSource> read_image_source(const Json& value) {
  FieldReader r(value, "internally tagged enum ImageSource");
  std::size_t type = 0;
  r.req("type", type, [](const Json& v) -> Read<std::size_t> {
    // Checked ahead of read_enum so that a value that is no string is reported as a wrong type for
    // a variant identifier.
    if (!v.is_string()) return std::unexpected(slides_detail::invalid_type(v, "variant identifier"));
    return slides_detail::read_enum(v, kImageTypeNames);
  });
  // Must come before the switch: `type` starts at 0, so a failed read would otherwise be treated
  // as "file".
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  ImageSource src;
  FieldReader f(value, "internally tagged enum ImageSource");
  switch (type) {
    case 0: {
      ImageSource::File file;
      f.req("workspace_path", file.workspace_path, string_reader);
      src.value = std::move(file);
      break;
    }
    case 1: {
      ImageSource::DataUrl data;
      f.req("mime", data.mime, string_reader);
      f.req("base64", data.base64, string_reader);
      src.value = std::move(data);
      break;
    }
    case 2: {
      ImageSource::External external;
      f.req("url", external.url, string_reader);
      src.value = std::move(external);
      break;
    }
    // Index 3, "ai_suggestion", the last of kImageTypeNames.
    default: {
      ImageSource::AiSuggestion suggestion;
      f.req("query", suggestion.query, string_reader);
      src.value = std::move(suggestion);
      break;
    }
  }
  if (auto done = f.finish(); !done) return std::unexpected(std::move(done).error());
  return src;
}

// Chooses by the type of the alternative, not its index, so the variant's order does not matter
// here. The last branch takes whatever the others leave, which is AiSuggestion.
Json image_source_value(const ImageSource& src) {
  return std::visit(
      [](const auto& s) -> Json {
        using S = std::decay_t<decltype(s)>;
        Json out = Json::object();
        if constexpr (std::is_same_v<S, ImageSource::File>) {
          out["type"] = "file";
          out["workspace_path"] = s.workspace_path;
        } else if constexpr (std::is_same_v<S, ImageSource::DataUrl>) {
          out["type"] = "data_url";
          out["mime"] = s.mime;
          out["base64"] = s.base64;
        } else if constexpr (std::is_same_v<S, ImageSource::External>) {
          out["type"] = "external";
          out["url"] = s.url;
        } else {
          out["type"] = "ai_suggestion";
          out["query"] = s.query;
        }
        return out;
      },
      src.value);
}

// An absent text is written as null, so its key stays in the output.
Json opt_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Sorts object members by the bytes of their keys at every depth; array elements keep their order,
// since that order is content.
void sort_keys(Json& value) {
  if (value.is_array()) {
    for (Json& item : value) sort_keys(item);
    return;
  }
  if (!value.is_object()) return;
  // The values are moved out, so `value` holds only emptied members until the sorted object
  // replaces it at the end.
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it)
    members.emplace_back(it.key(), std::move(it.value()));
  // Keys within an object are unique, so there are no ties to settle.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json sorted = Json::object();
  for (auto& [key, item] : members) {
    // Children are sorted before they are moved into place.
    sort_keys(item);
    sorted[key] = std::move(item);
  }
  value = std::move(sorted);
}

}  // namespace

namespace slides_detail {

Read<std::vector<SlideBlock>> read_blocks(const Json& value, std::size_t nesting) {
  // Tested before any element is read, which bounds the recursion on deep input. A level equal to
  // the limit still reads; one more is refused, even for an empty list.
  if (nesting > kMaxBlockNesting) {
    return std::unexpected(
        ReadError{"columns nested deeper than " + std::to_string(kMaxBlockNesting) + " levels", {}});
  }
  return read_list<SlideBlock>(value, [nesting](const Json& v) { return read_block(v, nesting); });
}

// Works in two passes like read_image_source: "kind" picks the case, then a fresh reader takes
// that kind's fields from the same object.
Read<SlideBlock> read_block(const Json& value, std::size_t nesting) {
  FieldReader k(value, "internally tagged enum SlideBlock");
  std::size_t kind = 0;
  k.req("kind", kind, [](const Json& v) -> Read<std::size_t> {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
    return read_enum(v, kKindNames);
  });
  // Without this return a failed read would leave `kind` at 0 and go on as a title.
  if (auto done = k.finish(); !done) return std::unexpected(std::move(done).error());

  FieldReader r(value, "internally tagged enum SlideBlock");
  SlideBlock block;
  switch (kind) {
    case 0: {
      SlideBlock::Title b;
      r.req("text", b.text, string_reader);
      r.opt("level", b.level, u8_reader);
      block.value = std::move(b);
      break;
    }
    case 1: {
      SlideBlock::Subtitle b;
      r.req("text", b.text, string_reader);
      block.value = std::move(b);
      break;
    }
    case 2: {
      SlideBlock::Paragraph b;
      r.req("text", b.text, string_reader);
      r.opt("emphasis", b.emphasis, enum_reader<Emphasis>(kEmphasisNames));
      block.value = std::move(b);
      break;
    }
    case 3: {
      SlideBlock::Bullets b;
      r.req("items", b.items, [](const Json& v) { return read_list<BulletItem>(v, read_bullet_item); });
      r.opt("style", b.style, enum_reader<BulletStyle>(kBulletStyleNames));
      block.value = std::move(b);
      break;
    }
    case 4: {
      SlideBlock::Columns b;
      // The only place where the level rises. Sibling columns get the same number, so the limit
      // measures depth and not how many columns there are.
      r.req("columns", b.columns, [nesting](const Json& v) {
        return read_list<ColumnContent>(v, [nesting](const Json& c) { return read_column(c, nesting + 1); });
      });
      block.value = std::move(b);
      break;
    }
    case 5: {
      SlideBlock::Stats b;
      r.req("items", b.items, [](const Json& v) { return read_list<StatItem>(v, read_stat_item); });
      block.value = std::move(b);
      break;
    }
    case 6: {
      SlideBlock::Quote b;
      r.req("text", b.text, string_reader);
      r.opt("attribution", b.attribution, opt_string_reader);
      block.value = std::move(b);
      break;
    }
    case 7: {
      SlideBlock::Table b;
      r.req("headers", b.headers, [](const Json& v) { return read_string_list(v); });
      // Each row is read on its own, with no comparison of its length to the headers.
      r.req("rows", b.rows,
            [](const Json& v) { return read_list<std::vector<std::string>>(v, read_string_list); });
      block.value = std::move(b);
      break;
    }
    case 8: {
      SlideBlock::Code b;
      r.opt("language", b.language, string_reader);
      r.req("source", b.source, string_reader);
      block.value = std::move(b);
      break;
    }
    case 9: {
      SlideBlock::Image b;
      r.req("src", b.src, read_image_source);
      r.opt("caption", b.caption, opt_string_reader);
      r.opt("alt", b.alt, string_reader);
      block.value = std::move(b);
      break;
    }
    case 10: {
      SlideBlock::Callout b;
      r.req("text", b.text, string_reader);
      r.opt("tone", b.tone, enum_reader<CalloutTone>(kToneNames));
      block.value = std::move(b);
      break;
    }
    // Index 11, "spacer", the last of kKindNames.
    default: {
      SlideBlock::Spacer b;
      r.opt("height_pct", b.height_pct, u8_reader);
      block.value = std::move(b);
      break;
    }
  }
  // One check serves all the cases: a fault in any field drops the block filled above.
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return block;
}

}  // namespace slides_detail

// Relies on the variant's alternatives standing in the order of kKindNames.
std::string_view block_kind_name(const SlideBlock& block) {
  return *(kKindNames.begin() + block.value.index());
}

// Writes "kind" first and then the fields in the order of the branches. Absent optional values
// become null instead of being left out. Unlike reading, the recursion through columns has no
// depth limit here.
Json block_to_json_value(const SlideBlock& block) {
  Json out = Json::object();
  out["kind"] = std::string(block_kind_name(block));
  std::visit(
      [&out](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, SlideBlock::Title>) {
          out["text"] = b.text;
          out["level"] = b.level;
        } else if constexpr (std::is_same_v<B, SlideBlock::Subtitle>) {
          out["text"] = b.text;
        } else if constexpr (std::is_same_v<B, SlideBlock::Paragraph>) {
          out["text"] = b.text;
          out["emphasis"] = enum_name(b.emphasis, kEmphasisNames);
        } else if constexpr (std::is_same_v<B, SlideBlock::Bullets>) {
          Json items = Json::array();
          for (const BulletItem& item : b.items) {
            items.push_back(Json{{"text", item.text}, {"depth", item.depth}, {"icon", opt_text(item.icon)}});
          }
          out["items"] = std::move(items);
          out["style"] = enum_name(b.style, kBulletStyleNames);
        } else if constexpr (std::is_same_v<B, SlideBlock::Columns>) {
          Json columns = Json::array();
          for (const ColumnContent& column : b.columns) {
            Json blocks = Json::array();
            // Inner blocks use this unsorted form too; block_to_value sorts the finished tree in
            // one go.
            for (const SlideBlock& inner : column.blocks) blocks.push_back(block_to_json_value(inner));
            columns.push_back(Json{{"heading", opt_text(column.heading)}, {"blocks", std::move(blocks)}});
          }
          out["columns"] = std::move(columns);
        } else if constexpr (std::is_same_v<B, SlideBlock::Stats>) {
          Json items = Json::array();
          for (const StatItem& item : b.items) {
            // An absent trend becomes null, which read_stat_item reads back as absent.
            items.push_back(
                Json{{"value", item.value},
                     {"label", item.label},
                     {"trend", item.trend ? Json(enum_name(*item.trend, kTrendNames)) : Json(nullptr)}});
          }
          out["items"] = std::move(items);
        } else if constexpr (std::is_same_v<B, SlideBlock::Quote>) {
          out["text"] = b.text;
          out["attribution"] = opt_text(b.attribution);
        } else if constexpr (std::is_same_v<B, SlideBlock::Table>) {
          out["headers"] = b.headers;
          out["rows"] = b.rows;
        } else if constexpr (std::is_same_v<B, SlideBlock::Code>) {
          out["language"] = b.language;
          out["source"] = b.source;
        } else if constexpr (std::is_same_v<B, SlideBlock::Image>) {
          out["src"] = image_source_value(b.src);
          out["caption"] = opt_text(b.caption);
          out["alt"] = b.alt;
        } else if constexpr (std::is_same_v<B, SlideBlock::Callout>) {
          out["text"] = b.text;
          out["tone"] = enum_name(b.tone, kToneNames);
        } else {
          // The spacer, the one alternative the branches above leave.
          out["height_pct"] = b.height_pct;
        }
      },
      block.value);
  return out;
}

// The same content with sorted keys: a title's "kind", "text", "level" comes out as "kind",
// "level", "text".
Json block_to_value(const SlideBlock& block) {
  Json out = block_to_json_value(block);
  sort_keys(out);
  return out;
}

// One bad block refuses the whole list, and the structured error is turned into text only here,
// once every enclosing list has added its index.
std::expected<std::vector<SlideBlock>, std::string> blocks_from_value(const Json& value) {
  auto read = slides_detail::read_blocks(value);
  if (!read) return std::unexpected(slides_detail::read_error_text(read.error()));
  return std::move(*read);
}

}  // namespace tovik
