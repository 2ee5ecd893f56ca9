// Reading and writing theme records.
#include "slides/theme.hpp"

#include <array>

#include "core/json_pretty.hpp"
#include "slides/detail/value_reader.hpp"

namespace tovik {
namespace {

using slides_detail::FieldReader;
using slides_detail::Read;

// Converts theme records between JSON and structs. Reading text and reading an already parsed
// value meet in one theme reader, which hands each nested object to the reader for that part; an
// error in a part travels up as the error of the whole theme. Writing builds one JSON value, which
// the file text is printed from. The accent names serve both directions by position, so their
// order has to follow the TitleAccent enumerators.
constexpr std::array<std::string_view, 4> kAccentNames = {"none", "underline", "accent_block", "left_bar"};

const auto string_reader = [](const Json& v) { return slides_detail::read_string(v); };
const auto opt_string_reader = [](const Json& v) { return slides_detail::read_opt_string(v); };
const auto bool_reader = [](const Json& v) { return slides_detail::read_bool(v); };
const auto f32_reader = [](const Json& v) { return slides_detail::read_f32(v); };
// The 16-bit type is the only bound on a weight asked for here; no list of usual font weights is
// applied.
const auto u16_reader = [](const Json& v) { return slides_detail::read_uint<std::uint16_t>(v, "u16"); };

// Colours are taken as plain strings: nothing here looks at their format, so code that uses a
// palette cannot assume, say, a hex form.
Read<Palette> read_palette(const Json& value) {
  Palette p;
  FieldReader r(value, "struct Palette");
  r.req("bg", p.bg, string_reader);
  r.req("fg", p.fg, string_reader);
  r.req("muted", p.muted, string_reader);
  r.req("primary", p.primary, string_reader);
  r.req("accent", p.accent, string_reader);
  r.req("success", p.success, string_reader);
  r.req("warn", p.warn, string_reader);
  r.req("error", p.error, string_reader);
  // The one palette key that may be absent; p.bg_alt then stays an empty optional.
  r.opt("bg_alt", p.bg_alt, opt_string_reader);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return p;
}

Read<Typography> read_typography(const Json& value) {
  Typography t;
  FieldReader r(value, "struct Typography");
  r.req("heading_font", t.heading_font, string_reader);
  r.req("body_font", t.body_font, string_reader);
  r.req("mono_font", t.mono_font, string_reader);
  // These keys are required, so the struct's defaults of 1.0, 700 and 400 serve themes built in
  // code and do not fill in for keys missing from a file.
  r.req("scale", t.scale, f32_reader);
  r.req("heading_weight", t.heading_weight, u16_reader);
  r.req("body_weight", t.body_weight, u16_reader);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return t;
}

// The three measures are read without a range check of their own, so a negative or very large
// value is not refused at this level.
Read<Spacing> read_spacing(const Json& value) {
  Spacing s;
  FieldReader r(value, "struct Spacing");
  r.req("slide_padding_pct", s.slide_padding_pct, f32_reader);
  r.req("block_gap_pct", s.block_gap_pct, f32_reader);
  r.req("radius_px", s.radius_px, f32_reader);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return s;
}

Read<Decoration> read_decoration(const Json& value) {
  Decoration d;
  FieldReader r(value, "struct Decoration");
  r.req("title_accent", d.title_accent, [](const Json& v) -> Read<TitleAccent> {
    // Tested before the name lookup so that a value of the wrong JSON type, such as a number, is
    // reported as a type error and not as an unknown name.
    if (!v.is_string()) return std::unexpected(slides_detail::invalid_type(v, "variant identifier"));
    auto index = slides_detail::read_enum(v, kAccentNames);
    if (!index) return std::unexpected(std::move(index).error());
    // read_enum gives the name's position in kAccentNames, which is also the enumerator's number:
    // "left_bar" is at 3 and becomes TitleAccent::left_bar.
    return static_cast<TitleAccent>(*index);
  });
  r.req("footer_rule", d.footer_rule, bool_reader);
  r.req("page_numbers", d.page_numbers, bool_reader);
  r.opt("logo_url", d.logo_url, opt_string_reader);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return d;
}

Read<Theme> read_theme(const Json& value) {
  Theme t;
  FieldReader r(value, "struct Theme");
  r.req("id", t.id, string_reader);
  r.req("name", t.name, string_reader);
  r.req("description", t.description, string_reader);
  // A theme without this key keeps the struct's false, so it does not count as built in.
  r.opt("built_in", t.built_in, bool_reader);
  // The part readers have the same shape as the scalar readers, so a nested object is read like
  // any other required field.
  r.req("palette", t.palette, read_palette);
  r.req("typography", t.typography, read_typography);
  r.req("spacing", t.spacing, read_spacing);
  r.req("decoration", t.decoration, read_decoration);
  if (auto done = r.finish(); !done) return std::unexpected(std::move(done).error());
  return t;
}

// An absent text is written as an explicit null, so the key is present in the output either way.
Json opt_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::expected<Theme, std::string> theme_from_json(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) {
    // Only the 15 characters of "repeated member" are swapped below; whatever follows them, such
    // as the key's name, is kept. Other parse errors pass unchanged.
    std::string error = std::move(parsed).error();
    // The strict reader names a repeated key its own way; theme errors speak of fields.
    if (error.starts_with("repeated member")) error.replace(0, 15, "duplicate field");
    return std::unexpected(std::move(error));
  }
  auto theme = read_theme(*parsed);
  if (!theme) return std::unexpected(slides_detail::read_error_text(theme.error(), text));
  return std::move(*theme);
}

std::expected<Theme, std::string> theme_from_value(const Json& value) {
  auto theme = read_theme(value);
  if (!theme) return std::unexpected(slides_detail::read_error_text(theme.error()));
  return std::move(*theme);
}

Json theme_to_value(const Theme& t) {
  Json palette = Json{
      {"bg", t.palette.bg},           {"fg", t.palette.fg},         {"muted", t.palette.muted},
      {"primary", t.palette.primary}, {"accent", t.palette.accent}, {"success", t.palette.success},
      {"warn", t.palette.warn},       {"error", t.palette.error},   {"bg_alt", opt_text(t.palette.bg_alt)}};
  // Floats go through json_from_f32, here and in the spacing, as the counterpart of f32_reader; a
  // new float field needs the same pair.
  Json typography =
      Json{{"heading_font", t.typography.heading_font},     {"body_font", t.typography.body_font},
           {"mono_font", t.typography.mono_font},           {"scale", json_from_f32(t.typography.scale)},
           {"heading_weight", t.typography.heading_weight}, {"body_weight", t.typography.body_weight}};
  Json spacing = Json{{"slide_padding_pct", json_from_f32(t.spacing.slide_padding_pct)},
                      {"block_gap_pct", json_from_f32(t.spacing.block_gap_pct)},
                      {"radius_px", json_from_f32(t.spacing.radius_px)}};
  // The enumerator's number is used as an offset into the name table without a range check, so
  // title_accent has to hold one of the four declared values.
  Json decoration =
      Json{{"title_accent", *(kAccentNames.begin() + static_cast<std::size_t>(t.decoration.title_accent))},
           {"footer_rule", t.decoration.footer_rule},
           {"page_numbers", t.decoration.page_numbers},
           {"logo_url", opt_text(t.decoration.logo_url)}};
  Json out = Json::object();
  out["id"] = t.id;
  out["name"] = t.name;
  out["description"] = t.description;
  // Written even when false, although the reader accepts a theme without it.
  out["built_in"] = t.built_in;
  out["palette"] = std::move(palette);
  out["typography"] = std::move(typography);
  out["spacing"] = std::move(spacing);
  out["decoration"] = std::move(decoration);
  return out;
}

std::string theme_to_json_pretty(const Theme& theme) {
  return to_json_text_pretty(theme_to_value(theme));
}

}  // namespace tovik
