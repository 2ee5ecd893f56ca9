// Slide records: defaults, status variants, background and diagram, and the refusals of the reader.
#include "slides/slide.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Sends JSON values through slide_from_value and checks either the text that slide_to_json writes
// back or the text of the refusal. Since accepted values go through both functions, a default
// filled in by the reader shows up as a written member. The bare slide is compared as a whole
// string, which pins the order of the nine keys as well as their presence. The two table tests
// look only for a part of the output, so each row states just the member or message it is about.
TEST(SlideTest, BareSlideIsWrittenWithAllNineKeys) {
  auto slide = slide_from_value(Json{{"id", "s1"}, {"layout", "closing"}});
  ASSERT_TRUE(slide.has_value()) << slide.error();
  EXPECT_EQ(slide_to_json(*slide),
            R"({"id":"s1","index":0,"layout":"closing","blocks":[],"speaker_notes":"","diagram":null,)"
            R"("background":null,"citations":[],"status":{"status":"ok"}})");
}

TEST(SlideTest, ReadsStatusBackgroundAndDiagramForms) {
  struct Case {
    const char* name;
    Json extra;        // members added to {"id":"s","layout":"closing"}
    const char* want;  // a part of the written slide
  };
  // Each row pins how one member is normalised between reading and writing. A reason given with
  // pending is accepted but not written, while an error keeps its reason even when it is empty. An
  // alpha left out becomes 0.0 and the integer 1 becomes 1.0. Citations 3, 0, 3 keep both their
  // order and the repeat.
  const Case cases[] = {
      {"pending drops a reason", Json{{"status", Json{{"reason", "x"}, {"status", "pending"}}}},
       R"("status":{"status":"pending"})"},
      {"cancelled", Json{{"status", Json{{"status", "cancelled"}}}}, R"("status":{"status":"cancelled"})"},
      {"error keeps its reason", Json{{"status", Json{{"status", "error"}, {"reason", ""}}}},
       R"("status":{"status":"error","reason":""})"},
      {"null diagram", Json{{"diagram", nullptr}}, R"("diagram":null)"},
      {"diagram er without svg", Json{{"diagram", Json{{"kind", "er"}, {"mermaid_source", "x"}}}},
       R"("diagram":{"kind":"er","mermaid_source":"x","cached_svg":null})"},
      {"background default alpha", Json{{"background", Json{{"kind", "pattern"}, {"value", ""}}}},
       R"("background":{"kind":"pattern","value":"","overlay_alpha":0.0})"},
      {"background integer alpha",
       Json{{"background", Json{{"kind", "solid"}, {"value", "#fff"}, {"overlay_alpha", 1}}}},
       R"("overlay_alpha":1.0)"},
      {"repeated citations", Json{{"citations", Json::array({3, 0, 3})}}, R"("citations":[3,0,3])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json value = Json{{"id", "s"}, {"layout", "closing"}};
    // Members are assigned by key onto a slide that already has its two required fields, so a row
    // names only what it adds.
    for (const auto& [key, member] : c.extra.items()) value[key] = member;
    auto slide = slide_from_value(value);
    ASSERT_TRUE(slide.has_value()) << slide.error();
    EXPECT_NE(slide_to_json(*slide).find(c.want), std::string::npos) << slide_to_json(*slide);
  }
}

TEST(SlideTest, RefusesBadSlides) {
  struct Case {
    const char* name;
    Json value;
    const char* want;
  };
  // A missing status reads as ok in the bare slide, but a status that is present must be an object
  // with a known tag, so null is refused. Blocks follow the same rule: they may be left out but
  // not be null. Layout and diagram kind names are matched with their exact case.
  const Case cases[] = {
      {"no id", Json{{"layout", "closing"}}, "missing field `id`"},
      {"no layout", Json{{"id", "s"}}, "missing field `layout`"},
      {"layout case", Json{{"id", "s"}, {"layout", "Closing"}}, "`title_slide`, `section_header`"},
      {"bare status", Json{{"id", "s"}, {"layout", "closing"}, {"status", "ok"}}, "SlideStatus"},
      {"null status", Json{{"id", "s"}, {"layout", "closing"}, {"status", nullptr}}, "SlideStatus"},
      {"unknown status", Json{{"id", "s"}, {"layout", "closing"}, {"status", Json{{"status", "canceled"}}}},
       "`ok`, `pending`, `cancelled`, `error`"},
      {"error without reason",
       Json{{"id", "s"}, {"layout", "closing"}, {"status", Json{{"status", "error"}}}},
       "missing field `reason`"},
      {"status without tag", Json{{"id", "s"}, {"layout", "closing"}, {"status", Json::object()}},
       "missing field `status`"},
      {"diagram kind case",
       Json{{"id", "s"},
            {"layout", "closing"},
            {"diagram", Json{{"kind", "Flowchart"}, {"mermaid_source", ""}}}},
       "`flowchart`, `sequence`, `class`, `mindmap`, `gantt`, `pie`, `state`, `er`"},
      {"null blocks", Json{{"id", "s"}, {"layout", "closing"}, {"blocks", nullptr}}, "expected a sequence"},
      {"not an object", Json("s"), "expected struct Slide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto slide = slide_from_value(c.value);
    ASSERT_FALSE(slide.has_value());
    EXPECT_NE(slide.error().find(c.want), std::string::npos) << slide.error();
  }
}

}  // namespace
}  // namespace tovik
