// Deck summaries and the index file.
#include "slides/summary.hpp"

#include "core/json_pretty.hpp"
#include "slides/detail/value_reader.hpp"

namespace tovik {
namespace {

using slides_detail::FieldReader;
using slides_detail::Read;

// Reduces decks to the short records of the deck list and carries those records to and from JSON.
// On the way out, one value builder feeds both the compact text of a single summary and the pretty
// index text, so the two share their keys. On the way in, the strict JSON parse comes first, then
// the outer object, then the array element by element, and the first bad element fails the whole
// index. The keys and types in the reader and the value builder have to match for a written index
// to read back.
const auto string_reader = [](const Json& v) { return slides_detail::read_string(v); };

// No req call is checked on its own; a failed field surfaces in finish(), so s must not be
// returned before that.
Read<SlideDeckSummary> read_summary(const Json& value) {
  SlideDeckSummary s;
  FieldReader r(value, "struct SlideDeckSummary");
  r.req("id", s.id, string_reader);
  r.req("workspace_id", s.workspace_id, string_reader);
  r.req("title", s.title, string_reader);
  r.req("description", s.description, string_reader);
  r.req("theme_id", s.theme_id, string_reader);
  r.req("slide_count", s.slide_count,
        [](const Json& v) { return slides_detail::read_uint<std::uint64_t>(v, "u64"); });
  r.req("draft", s.draft, [](const Json& v) { return slides_detail::read_bool(v); });
  r.req("created_at", s.created_at, [](const Json& v) { return slides_detail::read_signed(v, "i64"); });
  r.req("updated_at", s.updated_at, [](const Json& v) { return slides_detail::read_signed(v, "i64"); });
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return s;
}

}  // namespace

SlideDeckSummary summary_of(const SlideDeck& deck) {
  // Filled by position: the order has to follow the struct's declaration, and two swapped strings
  // would still compile.
  return SlideDeckSummary{deck.id,          deck.workspace_id, deck.title,
                          deck.description, deck.theme_id,     deck.slides.size(),
                          deck.draft,       deck.created_at,   deck.updated_at};
}

Json summary_to_value(const SlideDeckSummary& s) {
  return Json{{"id", s.id},
              {"workspace_id", s.workspace_id},
              {"title", s.title},
              {"description", s.description},
              {"theme_id", s.theme_id},
              {"slide_count", s.slide_count},
              {"draft", s.draft},
              {"created_at", s.created_at},
              {"updated_at", s.updated_at}};
}

std::string deck_summary_to_json(const SlideDeckSummary& summary) {
  return to_json_text(summary_to_value(summary));
}

std::string index_file_text(const std::vector<SlideDeckSummary>& decks) {
  // An explicit array, so that no decks gives [] and reads back as an empty index; null would fail
  // the reader's array check.
  Json list = Json::array();
  for (const SlideDeckSummary& s : decks) list.push_back(summary_to_value(s));
  Json file = Json::object();
  file["decks"] = std::move(list);
  return to_json_text_pretty(file);
}

std::expected<std::vector<SlideDeckSummary>, std::string> parse_index_file(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  std::vector<SlideDeckSummary> decks;
  FieldReader r(*parsed, "struct IndexFile");
  r.req("decks", decks, [](const Json& v) -> Read<std::vector<SlideDeckSummary>> {
    if (!v.is_array()) return std::unexpected(slides_detail::invalid_type(v, "a sequence"));
    std::vector<SlideDeckSummary> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto s = read_summary(v[i]);
      // The element's index goes into the error: a bad third summary is reported with index 2.
      if (!s) return std::unexpected(slides_detail::in_element(std::move(s).error(), i));
      out.push_back(std::move(*s));
    }
    return out;
  });
  if (auto done = r.finish(); !done)
    return std::unexpected(slides_detail::read_error_text(done.error(), text));
  return decks;
}

}  // namespace tovik
