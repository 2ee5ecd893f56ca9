// Slide blocks: the twelve kinds of content a slide holds, with their items (bullets, columns, stats)
// and image sources, and their one JSON form (tagged by "kind", fields beside the tag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace tovik {

struct SlideBlock;

enum class Emphasis { normal, lead, quote };
enum class BulletStyle { disc, number, check };
enum class CalloutTone { info, success, warn, insight };
enum class Trend { up, down, flat };

// Plain values; copies are deep. Not thread-safe to mutate; share const copies freely.
struct BulletItem {
  std::string text;
  std::uint8_t depth = 0;
  std::optional<std::string> icon;
  bool operator==(const BulletItem&) const = default;
};

struct ColumnContent {
  std::optional<std::string> heading;
  std::vector<SlideBlock> blocks;
  bool operator==(const ColumnContent& other) const;
};

struct StatItem {
  std::string value;
  std::string label;
  std::optional<Trend> trend;
  bool operator==(const StatItem&) const = default;
};

// Where an image block's picture comes from, tagged by "type".
struct ImageSource {
  struct File {
    std::string workspace_path;
    bool operator==(const File&) const = default;
  };
  struct DataUrl {
    std::string mime;
    std::string base64;
    bool operator==(const DataUrl&) const = default;
  };
  struct External {
    std::string url;
    bool operator==(const External&) const = default;
  };
  struct AiSuggestion {
    std::string query;
    bool operator==(const AiSuggestion&) const = default;
  };
  std::variant<File, DataUrl, External, AiSuggestion> value;
  bool operator==(const ImageSource&) const = default;
};

// The alternatives of a block, in wire order; SlideBlock names them Title ... Spacer.
namespace slide_blocks {

struct Title {
  std::string text;
  std::uint8_t level = 1;
  bool operator==(const Title&) const = default;
};
struct Subtitle {
  std::string text;
  bool operator==(const Subtitle&) const = default;
};
struct Paragraph {
  std::string text;
  Emphasis emphasis = Emphasis::normal;
  bool operator==(const Paragraph&) const = default;
};
struct Bullets {
  std::vector<BulletItem> items;
  BulletStyle style = BulletStyle::disc;
  bool operator==(const Bullets&) const = default;
};
struct Columns {
  std::vector<ColumnContent> columns;
  bool operator==(const Columns&) const = default;
};
struct Stats {
  std::vector<StatItem> items;
  bool operator==(const Stats&) const = default;
};
struct Quote {
  std::string text;
  std::optional<std::string> attribution;
  bool operator==(const Quote&) const = default;
};
struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Table&) const = default;
};
struct Code {
  std::string language = "text";
  std::string source;
  bool operator==(const Code&) const = default;
};
struct Image {
  ImageSource src;
  std::optional<std::string> caption;
  std::string alt;
  bool operator==(const Image&) const = default;
};
struct Callout {
  std::string text;
  CalloutTone tone = CalloutTone::info;
  bool operator==(const Callout&) const = default;
};
struct Spacer {
  std::uint8_t height_pct = 8;
  bool operator==(const Spacer&) const = default;
};

}  // namespace slide_blocks

// One block; the alternatives stand in wire order, Title first and Spacer last.
struct SlideBlock {
  using Title = slide_blocks::Title;
  using Subtitle = slide_blocks::Subtitle;
  using Paragraph = slide_blocks::Paragraph;
  using Bullets = slide_blocks::Bullets;
  using Columns = slide_blocks::Columns;
  using Stats = slide_blocks::Stats;
  using Quote = slide_blocks::Quote;
  using Table = slide_blocks::Table;
  using Code = slide_blocks::Code;
  using Image = slide_blocks::Image;
  using Callout = slide_blocks::Callout;
  using Spacer = slide_blocks::Spacer;
  using Variant = std::variant<Title, Subtitle, Paragraph, Bullets, Columns, Stats, Quote, Table, Code, Image,
                               Callout, Spacer>;

  Variant value;
  bool operator==(const SlideBlock& other) const;
};

// The wire name of a block's kind ("title" ... "spacer").
std::string_view block_kind_name(const SlideBlock& block);

// Reads a JSON array of blocks strictly; the first bad block fails the list. The error text names the
// key, the variant (with the accepted names) or the type found.
std::expected<std::vector<SlideBlock>, std::string> blocks_from_value(const Json& value);
// The block as a JSON value whose objects list their keys by name ("attribution", "kind", "text").
Json block_to_value(const SlideBlock& block);
// The block as written in files and results: "kind" first, then the fields in declared order.
Json block_to_json_value(const SlideBlock& block);

}  // namespace tovik
