// markdown_to_text on md4c's callback interface. md4c is used only here.
#include "indexer/markdown_text.hpp"

#include <md4c.h>

#include <cstdint>
#include <limits>

#include "core/hex.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

struct Walk {
  std::string out;
  bool at_separator = true;  // nothing is written before the first block
};

void separate(Walk& walk) {
  if (walk.at_separator) return;
  walk.out += "\n\n";
  walk.at_separator = true;
}

bool is_separating_block(MD_BLOCKTYPE type) {
  return type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_UL || type == MD_BLOCK_OL ||
         type == MD_BLOCK_LI;
}

int on_block(MD_BLOCKTYPE type, void* /*detail*/, void* user) {
  if (is_separating_block(type)) separate(*static_cast<Walk*>(user));
  return 0;
}

int on_span(MD_SPANTYPE /*type*/, void* /*detail*/, void* /*user*/) {
  return 0;
}

// md4c hands entities over undecoded; a CommonMark reader gives their characters as text. Numeric
// references and the common named ones are decoded; any other name stays as written.
void append_entity(std::string& out, std::string_view entity) {
  struct Named {
    std::string_view name;
    char32_t value;
  };
  static constexpr Named kNamed[] = {{"&amp;", U'&'},         {"&lt;", U'<'},         {"&gt;", U'>'},
                                     {"&quot;", U'"'},        {"&apos;", U'\''},      {"&nbsp;", U'\u00A0'},
                                     {"&copy;", U'\u00A9'},   {"&reg;", U'\u00AE'},   {"&trade;", U'\u2122'},
                                     {"&hellip;", U'\u2026'}, {"&mdash;", U'\u2014'}, {"&ndash;", U'\u2013'},
                                     {"&laquo;", U'\u00AB'},  {"&raquo;", U'\u00BB'}, {"&euro;", U'\u20AC'}};
  if (entity.size() > 3 && entity[1] == '#') {
    const bool hex = entity[2] == 'x' || entity[2] == 'X';
    const int base = hex ? 16 : 10;
    std::uint32_t value = 0;
    bool ok = entity.back() == ';';
    for (std::size_t i = hex ? 3 : 2; ok && i + 1 < entity.size(); ++i) {
      const int digit = hex_digit_value(entity[i]);
      if (digit < 0 || digit >= base) {
        ok = false;
        break;
      }
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
      if (value > 0x10FFFF) ok = false;
    }
    if (ok) {
      // Like CommonMark: NUL, surrogates and values past the range give the replacement character.
      const bool valid = value != 0 && (value < 0xD800 || value > 0xDFFF);
      append_utf8(out, valid ? static_cast<char32_t>(value) : U'\uFFFD');
      return;
    }
  }
  for (const Named& named : kNamed) {
    if (named.name == entity) {
      append_utf8(out, named.value);
      return;
    }
  }
  out += entity;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  Walk& walk = *static_cast<Walk*>(user);
  const std::string_view piece(text, size);
  switch (type) {
    case MD_TEXT_NORMAL:
    case MD_TEXT_CODE:
      walk.out += piece;
      break;
    case MD_TEXT_ENTITY:
      append_entity(walk.out, piece);
      break;
    case MD_TEXT_NULLCHAR:
      append_utf8(walk.out, U'\uFFFD');
      break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
      walk.out += '\n';
      break;
    default:
      return 0;  // raw HTML and anything else: dropped, the separator flag unchanged
  }
  walk.at_separator = false;
  return 0;
}

}  // namespace

std::expected<std::string, std::string> markdown_to_text(std::string_view markdown) {
  if (markdown.size() > std::numeric_limits<MD_SIZE>::max()) {
    return std::unexpected("markdown file too large to parse");
  }
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = 0;  // plain CommonMark: no tables, strikethrough, task lists, autolinks or math
  parser.enter_block = on_block;
  parser.leave_block = on_block;
  parser.enter_span = on_span;
  parser.leave_span = on_span;
  parser.text = on_text;
  Walk walk;
  walk.out.reserve(markdown.size());
  if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &walk) != 0) {
    return std::unexpected("markdown parser failed");
  }
  return std::move(walk.out);
}

}  // namespace tovik
