// Deck fixtures for the slide tests.
#include "support/deck_fixture.hpp"

#include <array>
#include <string_view>

namespace tovik::fake {
namespace {

// Builds slide decks as JSON values in memory. In the full deck each slide starts from one
// template that holds all the slide keys with neutral values, and later assignments replace single
// keys by slide number. Replacing a key that is already there keeps its place, so the key order
// set by the template survives. The minimal deck does not use the template, so its slides lack the
// optional keys and a reader has to fill them in.
Json slide(std::string id, std::size_t index, std::string_view layout, Json blocks) {
  return Json{{"id", std::move(id)},
              {"index", index},
              {"layout", layout},
              {"blocks", std::move(blocks)},
              {"speaker_notes", ""},
              {"diagram", nullptr},
              {"background", nullptr},
              {"citations", Json::array()},
              {"status", Json{{"status", "ok"}}}};
}

}  // namespace

Json full_deck_json(const std::string& id, const std::string& workspace_id) {
  // The position in this list is the slide number used in the assignments below: slides[7] gets a
  // diagram because entry 7 is "diagram_focus". Inserting or reordering layouts shifts the content
  // onto other slides.
  const std::array<std::string_view, 12> layouts = {"title_slide",      "section_header", "title_and_content",
                                                    "two_column",       "three_column",   "quote_slide",
                                                    "stats_highlight",  "diagram_focus",  "image_right",
                                                    "comparison_table", "image_full",     "closing"};
  Json slides = Json::array();
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    // Ids run from "s0" to "s11" and index equals the position. Slides 1, 4 and 11 keep their
    // empty block list, and slide 4 stays wholly at the defaults.
    slides.push_back(slide("s" + std::to_string(i), i, layouts[i], Json::array()));
  }
  // The dash in the subtitle lies outside ASCII, so the text also covers multi-byte UTF-8.
  slides[0]["blocks"] = Json::array({Json{{"kind", "title"}, {"text", "Quarterly review"}, {"level", 1}},
                                     Json{{"kind", "subtitle"}, {"text", "Numbers — and what they mean"}}});
  slides[0]["background"] = Json{{"kind", "solid"}, {"value", "#102030"}, {"overlay_alpha", 0.35}};
  // 1.0 is stored as a floating-point number and written as 1.0; a plain 1 would be an integer and
  // change the written text.
  slides[1]["background"] =
      Json{{"kind", "gradient"}, {"value", "linear-gradient(#000,#fff)"}, {"overlay_alpha", 1.0}};
  // Replaces the whole status object. Only the error status on the last slide carries a reason.
  slides[1]["status"] = Json{{"status", "pending"}};
  // The depths go from 0 to 2 without a 1 between them, and one icon is null while the other is
  // set, so both forms of the key occur.
  slides[2]["blocks"] =
      Json::array({Json{{"kind", "paragraph"}, {"text", "Lead text"}, {"emphasis", "lead"}},
                   Json{{"kind", "bullets"},
                        {"items", Json::array({Json{{"text", "one"}, {"depth", 0}, {"icon", nullptr}},
                                               Json{{"text", "two"}, {"depth", 2}, {"icon", "check"}}})},
                        {"style", "number"}},
                   Json{{"kind", "callout"}, {"text", "Mind the gap"}, {"tone", "insight"}},
                   Json{{"kind", "spacer"}, {"height_pct", 8}}});
  // The repeated 0 is deliberate data: removing duplicates or sorting would change the list. Both
  // values are below 2, the number of deck citations, whose own "n" values start at 1.
  slides[2]["citations"] = Json::array({0, 1, 0});
  // The newline and the quotation marks have to be escaped when the deck is written and restored
  // when it is read.
  slides[2]["speaker_notes"] = "Say hello.\nThen \"quote\" it.";
  // A columns block inside a column of another columns block, so readers must recurse. The second
  // outer column has a null heading, and the innermost block list is empty.
  slides[3]["blocks"] = Json::array({Json{
      {"kind", "columns"},
      {"columns",
       Json::array(
           {Json{{"heading", "Left"},
                 {"blocks",
                  Json::array({Json{{"kind", "paragraph"}, {"text", "inner"}, {"emphasis", "normal"}}})}},
            Json{{"heading", nullptr},
                 {"blocks",
                  Json::array({Json{{"kind", "columns"},
                                    {"columns", Json::array({Json{{"heading", "deep"},
                                                                  {"blocks", Json::array()}}})}}})}}})}}});
  slides[5]["blocks"] =
      Json::array({Json{{"kind", "quote"}, {"text", "Less is more."}, {"attribution", "Mies"}},
                   Json{{"kind", "quote"}, {"text", "Anonymous wisdom."}, {"attribution", nullptr}}});
  slides[6]["blocks"] = Json::array(
      {Json{{"kind", "stats"},
            {"items", Json::array({Json{{"value", "42%"}, {"label", "growth"}, {"trend", "up"}},
                                   Json{{"value", "7"}, {"label", "markets"}, {"trend", nullptr}}})}}});
  slides[7]["diagram"] =
      Json{{"kind", "flowchart"}, {"mermaid_source", "graph TD; A-->B"}, {"cached_svg", "<svg/>"}};
  slides[7]["blocks"] =
      Json::array({Json{{"kind", "code"}, {"language", "cpp"}, {"source", "int main() { return 0; }"}}});
  slides[7]["background"] = Json{{"kind", "pattern"}, {"value", "dots"}, {"overlay_alpha", 0.0}};
  // An embedded image and a workspace file; slide 10 adds the external and suggested sources. The
  // second image pairs a null caption with an empty alt text, which are different values.
  slides[8]["blocks"] = Json::array(
      {Json{{"kind", "image"},
            {"src", Json{{"type", "data_url"}, {"mime", "image/png"}, {"base64", "iVBORw0KGgo="}}},
            {"caption", "A pixel"},
            {"alt", "one pixel"}},
       Json{{"kind", "image"},
            {"src", Json{{"type", "file"}, {"workspace_path", "pics/a.png"}}},
            {"caption", nullptr},
            {"alt", ""}}});
  slides[8]["background"] =
      Json{{"kind", "image"}, {"value", "https://example.org/bg.jpg"}, {"overlay_alpha", 0.5}};
  // The outer Json::array is needed for the rows: each is a pair that starts with a string, so
  // plain braces would turn them into the object {"1": "2", "3": "4"}.
  slides[9]["blocks"] =
      Json::array({Json{{"kind", "table"},
                        {"headers", Json::array({"a", "b"})},
                        {"rows", Json::array({Json::array({"1", "2"}), Json::array({"3", "4"})})}}});
  slides[10]["blocks"] =
      Json::array({Json{{"kind", "image"},
                        {"src", Json{{"type", "external"}, {"url", "https://example.org/x.png"}}},
                        {"caption", nullptr},
                        {"alt", "x"}},
                   Json{{"kind", "image"},
                        {"src", Json{{"type", "ai_suggestion"}, {"query", "sunrise over hills"}}},
                        {"caption", nullptr},
                        {"alt", ""}}});
  slides[11]["status"] = Json{{"status", "error"}, {"reason", "model timed out"}};
  // The diagram without a cached picture, the counterpart of the one on slide 7.
  slides[11]["diagram"] = Json{{"kind", "er"}, {"mermaid_source", "erDiagram"}, {"cached_svg", nullptr}};

  Json citations = Json::array(
      {Json{{"n", 1}, {"file_path", "docs/a.pdf"}, {"page", 3}, {"chunk_id", "c1"}, {"snippet", "first"}},
       Json{{"n", 2}, {"file_path", "docs/b.md"}, {"page", nullptr}, {"chunk_id", "c2"}, {"snippet", ""}}});
  // Theme, aspect ratio, language and audience repeat the deck's own values below, and
  // target_slides equals the number of layouts. Change them together.
  Json options = Json{{"focus", "growth"},
                      {"target_slides", 12},
                      {"tone", "professional, confident, and clear"},
                      {"audience", "board"},
                      {"language", "en"},
                      {"theme_id", "editorial"},
                      {"aspect_ratio", "standard4x3"},
                      {"include_diagrams", true},
                      {"include_image_suggestions", false},
                      {"density", "dense"}};
  // Keys are added one at a time in the order the deck is written; moving a line changes the
  // compact text.
  Json deck = Json::object();
  deck["id"] = id;
  deck["workspace_id"] = workspace_id;
  deck["title"] = "Quarterly review";
  deck["subtitle"] = "Q3";
  deck["description"] = "How the quarter went";
  deck["theme_id"] = "editorial";
  deck["aspect_ratio"] = "standard4x3";
  deck["language"] = "en";
  deck["audience"] = "board";
  deck["slides"] = std::move(slides);
  deck["citations"] = std::move(citations);
  deck["user_prompt"] = "Summarise Q3";
  deck["generation_options"] = std::move(options);
  deck["draft"] = true;
  deck["version"] = 3;
  // Too large for 32 bits, so a reader that narrows the timestamps loses the value.
  deck["created_at"] = 1700000000000;
  deck["updated_at"] = 1700000001000;
  return deck;
}

// With slides = 2 the ids are "s0" and "s1" and the titles "Slide 0" and "Slide 1"; with 0 the
// slide list is an empty array. The title blocks leave out the level that the full deck gives.
Json minimal_deck_json(const std::string& id, const std::string& workspace_id, std::size_t slides) {
  Json list = Json::array();
  for (std::size_t i = 0; i < slides; ++i) {
    list.push_back(
        Json{{"id", "s" + std::to_string(i)},
             {"layout", "title_slide"},
             {"blocks", Json::array({Json{{"kind", "title"}, {"text", "Slide " + std::to_string(i)}}})}});
  }
  return Json{{"id", id},
              {"workspace_id", workspace_id},
              {"title", "Deck " + id},
              {"theme_id", "minimal-light"},
              {"slides", list},
              {"version", 1},
              {"created_at", 1000},
              {"updated_at", 2000}};
}

}  // namespace tovik::fake
