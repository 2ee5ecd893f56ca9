// Reading and writing decks, deck citations and generation options.
#include "slides/deck.hpp"

#include <array>
#include <cmath>

#include "slides/detail/slide_reader.hpp"

namespace tovik {
namespace {

using slides_detail::FieldReader;
using slides_detail::Read;

// These adapters give the shared readers the one-argument form that FieldReader calls. The "i64"
// text travels with the value as the name of the expected type.
const auto string_reader = [](const Json& v) { return slides_detail::read_string(v); };
const auto bool_reader = [](const Json& v) { return slides_detail::read_bool(v); };
const auto i64_reader = [](const Json& v) { return slides_detail::read_signed(v, "i64"); };

// Builds a reader that turns a wire name into its enumerator by position: "balanced" is at index 1
// of kDensityNames, and 1 cast to Density is Density::balanced. The name array and the enum must
// therefore keep the same order, or names would read as the wrong value without an error.
template <typename E>
auto enum_reader(slides_detail::Names names) {
  // `names` is captured by copy because the reader runs after enum_reader has returned.
  return [names](const Json& v) -> Read<E> {
    auto index = slides_detail::read_enum(v, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  };
}

// Reads a JSON array item by item and stops at the first bad one, so a caller gets either the
// whole list or an error, never a part. An empty array gives an empty vector; null is refused like
// any other value that is not an array.
template <typename T, typename Fn>
Read<std::vector<T>> read_list(const Json& value, Fn&& item_reader) {
  if (!value.is_array()) return std::unexpected(slides_detail::invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = item_reader(value[i]);
    // The index goes into the error here because the item reader sees only its own value and
    // cannot tell which element failed.
    if (!item) return std::unexpected(slides_detail::in_element(std::move(item).error(), i));
    out.push_back(std::move(*item));
  }
  return out;
}

Read<DeckCitation> read_citation(const Json& value) {
  DeckCitation c;
  FieldReader r(value, "struct DeckCitation");
  r.req("n", c.n, [](const Json& v) { return slides_detail::read_uint<std::uint64_t>(v, "u64"); });
  r.req("file_path", c.file_path, string_reader);
  r.opt("page", c.page, [](const Json& v) -> Read<std::optional<std::int64_t>> {
    // Null has to be caught before read_signed sees it: deck_to_value writes a missing page as
    // null, and such a deck must read back.
    if (v.is_null()) return std::optional<std::int64_t>();
    auto n = slides_detail::read_signed(v, "i64");
    if (!n) return std::unexpected(std::move(n).error());
    return std::optional<std::int64_t>(*n);
  });
  r.req("chunk_id", c.chunk_id, string_reader);
  r.req("snippet", c.snippet, string_reader);
  // The results of the single req and opt calls are not looked at; finish() is where a failure
  // comes out, so the record must not be used before this check.
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return c;
}

// No key is required here, unlike in read_deck, and each field starts from its initialiser in the
// struct. Serves both the options nested in a deck and generation_options_from_value.
Read<SlideGenerationOptions> read_options(const Json& value) {
  SlideGenerationOptions o;
  FieldReader r(value, "struct SlideGenerationOptions");
  r.opt("focus", o.focus, string_reader);
  r.opt("target_slides", o.target_slides, [](const Json& v) -> Read<std::optional<std::uint64_t>> {
    if (v.is_null()) return std::optional<std::uint64_t>();
    auto n = slides_detail::read_uint<std::uint64_t>(v, "u64");
    if (!n) return std::unexpected(std::move(n).error());
    return std::optional<std::uint64_t>(*n);
  });
  r.opt("tone", o.tone, string_reader);
  r.opt("audience", o.audience, string_reader);
  r.opt("language", o.language, string_reader);
  r.opt("theme_id", o.theme_id, string_reader);
  r.opt("aspect_ratio", o.aspect_ratio, enum_reader<AspectRatio>(kAspectRatioNames));
  r.opt("include_diagrams", o.include_diagrams, bool_reader);
  r.opt("include_image_suggestions", o.include_image_suggestions, bool_reader);
  r.opt("density", o.density, enum_reader<Density>(kDensityNames));
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return o;
}

Read<SlideDeck> read_deck(const Json& value) {
  SlideDeck d;
  FieldReader r(value, "struct SlideDeck");
  r.req("id", d.id, string_reader);
  r.req("workspace_id", d.workspace_id, string_reader);
  r.req("title", d.title, string_reader);
  r.opt("subtitle", d.subtitle, [](const Json& v) { return slides_detail::read_opt_string(v); });
  r.opt("description", d.description, string_reader);
  r.req("theme_id", d.theme_id, string_reader);
  r.opt("aspect_ratio", d.aspect_ratio, enum_reader<AspectRatio>(kAspectRatioNames));
  r.opt("language", d.language, string_reader);
  r.opt("audience", d.audience, string_reader);
  // The key is required, but an empty array passes, so a deck may have no slides.
  r.req("slides", d.slides, [](const Json& v) { return read_list<Slide>(v, slides_detail::read_slide); });
  r.opt("citations", d.citations, [](const Json& v) { return read_list<DeckCitation>(v, read_citation); });
  r.opt("user_prompt", d.user_prompt, string_reader);
  // The options carry their own theme_id, aspect_ratio, language and audience. They are read apart
  // from the deck's fields of the same names, and nothing here makes the two agree.
  r.opt("generation_options", d.generation_options, read_options);
  r.opt("draft", d.draft, bool_reader);
  r.req("version", d.version,
        [](const Json& v) { return slides_detail::read_uint<std::uint32_t>(v, "u32"); });
  r.req("created_at", d.created_at, i64_reader);
  r.req("updated_at", d.updated_at, i64_reader);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return d;
}

}  // namespace

std::string default_language() {
  return "auto";
}
std::string default_audience() {
  return "general audience";
}
std::string default_tone() {
  return "professional, confident, and clear";
}

// The enumerator's number is the index, without a range check, so `ratio` must be a declared
// enumerator: standard4x3 is 1 and gives the second name.
std::string_view aspect_ratio_name(AspectRatio ratio) {
  return *(kAspectRatioNames.begin() + static_cast<std::size_t>(ratio));
}

// Works in two stages, syntax first and then the deck's fields. The second stage passes `text`
// along with the error so that the message can point into the source; deck_from_value has no text
// to pass.
std::expected<SlideDeck, std::string> parse_deck_json(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  auto deck = read_deck(*parsed);
  if (!deck) return std::unexpected(slides_detail::read_error_text(deck.error(), text));
  return std::move(*deck);
}

std::expected<SlideDeck, std::string> deck_from_value(const Json& value) {
  auto deck = read_deck(value);
  if (!deck) return std::unexpected(slides_detail::read_error_text(deck.error()));
  return std::move(*deck);
}

std::expected<SlideGenerationOptions, std::string> generation_options_from_value(const Json& value) {
  auto options = read_options(value);
  if (!options) return std::unexpected(slides_detail::read_error_text(options.error()));
  return std::move(*options);
}

// The counterpart of read_options: a key renamed or added in one must change in the other, or
// saved options no longer read back.
Json generation_options_to_value(const SlideGenerationOptions& o) {
  Json out = Json::object();
  out["focus"] = o.focus;
  out["target_slides"] = o.target_slides ? Json(*o.target_slides) : Json(nullptr);
  out["tone"] = o.tone;
  out["audience"] = o.audience;
  out["language"] = o.language;
  out["theme_id"] = o.theme_id;
  out["aspect_ratio"] = aspect_ratio_name(o.aspect_ratio);
  out["include_diagrams"] = o.include_diagrams;
  out["include_image_suggestions"] = o.include_image_suggestions;
  out["density"] = *(kDensityNames.begin() + static_cast<std::size_t>(o.density));
  return out;
}

Json deck_to_value(const SlideDeck& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["workspace_id"] = d.workspace_id;
  out["title"] = d.title;
  // An absent subtitle is written as null rather than left out, and read_opt_string takes it back
  // on reading.
  out["subtitle"] = d.subtitle ? Json(*d.subtitle) : Json(nullptr);
  out["description"] = d.description;
  out["theme_id"] = d.theme_id;
  out["aspect_ratio"] = aspect_ratio_name(d.aspect_ratio);
  out["language"] = d.language;
  out["audience"] = d.audience;
  Json slides = Json::array();
  for (const Slide& slide : d.slides) slides.push_back(slide_to_value(slide));
  out["slides"] = std::move(slides);
  Json citations = Json::array();
  for (const DeckCitation& c : d.citations) {
    citations.push_back(Json{{"n", c.n},
                             {"file_path", c.file_path},
                             {"page", c.page ? Json(*c.page) : Json(nullptr)},
                             {"chunk_id", c.chunk_id},
                             {"snippet", c.snippet}});
  }
  out["citations"] = std::move(citations);
  out["user_prompt"] = d.user_prompt;
  out["generation_options"] = generation_options_to_value(d.generation_options);
  out["draft"] = d.draft;
  out["version"] = d.version;
  out["created_at"] = d.created_at;
  out["updated_at"] = d.updated_at;
  return out;
}

// The background's overlay_alpha is the one number tested; slides without a background pass, and
// so does a deck without slides. A new float field in a slide needs its own test here.
bool deck_numbers_finite(const SlideDeck& deck) {
  for (const Slide& slide : deck.slides) {
    if (slide.background && !std::isfinite(slide.background->overlay_alpha)) return false;
  }
  return true;
}

Result<std::string> deck_to_json(const SlideDeck& deck) {
  // Checked before the value is built, since deck_to_value does not look for NaN or infinity
  // itself.
  if (!deck_numbers_finite(deck)) return fail(AppError::json("overlay_alpha is not a finite number"));
  return to_json_text(deck_to_value(deck));
}

// Appends only the member; the caller writes the braces. With `first` false and widescreen16x9 it
// adds ,"aspect_ratio":"widescreen16x9" to the text.
void aspect_ratio_to_json(std::string& object, AspectRatio ratio, bool first) {
  if (!first) object += ',';
  object += "\"aspect_ratio\":";
  append_json_string(object, aspect_ratio_name(ratio));
}

}  // namespace tovik
