// slides_generate, slides_regenerate_slide and slides_cancel end to end over a hand-built AppState: a
// real registry, index database and deck store in a temporary folder, the openai_compat client against
// the loopback slide chat fake, and the events as the front end would receive them.
#include "commands/slides_generate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/fs.hpp"
#include "slides/store.hpp"
#include "support/deck_fixture.hpp"
#include "support/fake_slide_chat.hpp"
#include "support/harness/command_harness.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// An outline of `n` slides, the first a title slide and the last a closing slide, one topic each.
std::string outline_reply(std::size_t n) {
  Json slides = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    // The test for the first slide wins, so n = 1 gives a lone title_slide and no closing one.
    // With n = 4 the hints are title_slide, title_and_content twice, then closing.
    const std::string hint = i == 0 ? "title_slide" : i + 1 == n ? "closing" : "title_and_content";
    slides.push_back({{"title", "Planned " + std::to_string(i)},
                      {"layout_hint", hint},
                      {"intent", "Explain part " + std::to_string(i)},
                      {"topics", Json::array({"Apples harvest"})}});
  }
  return Json{{"title", "Orchard deck"},
              {"subtitle", "Fruit"},
              {"description", "All about apples"},
              {"slides", slides}}
      .dump();
}

// Each answer cites 1 and 99. The first is within the decks generated here and the second is not,
// so a single reply exercises both the shift to zero-based citations and the dropping of numbers
// out of range.
std::string slide_reply(std::string_view title) {
  return Json{
      {"title", title},
      {"layout", "image_right"},
      {"blocks",
       Json::array({{{"kind", "bullets"}, {"items", Json::array({{{"text", "Apples harvest in May"}}})}}})},
      {"speaker_notes", "Notes"},
      {"citations", Json::array({1, 99})}}
      .dump();
}

// slide_index counts from one, so 2 means slides[1]. Inside the raw string, \n stays a backslash
// and an n, which the JSON parser then turns into the line break of the mermaid source. The answer
// is the same whatever the outline's length, so a test that checks the visuals needs at least two
// slides.
std::string imagery_reply() {
  return R"({"entries":[{"slide_index":2,"diagram":{"kind":"flowchart","mermaid_source":"flowchart LR\nA-->B"},)"
         R"("image_query":"apple orchard in spring"}]})";
}

class SlidesGenerateTest : public ::testing::Test {
 protected:
  // The commands run in this process, so registering them on the harness is enough and no host is
  // started. Four slides with nothing held is the default script; a test that needs another calls
  // script_outline again before it starts a command.
  void SetUp() override {
    app_.use_settings(CommandHarness::openai_compat_settings(server_.base_url()));
    register_slides_generation_commands(app_.registry);
    script_outline(4);
  }
  // Release comes before the join: a job still waiting on a held answer could otherwise keep
  // wait_all from returning. This also covers tests that leave early through a failed ASSERT.
  void TearDown() override {
    server_.release_all();
    app_.jobs.wait_all();
  }

  // Both hold flags are off by default, and hold_slides comes first, so holding only the outline
  // means passing false before it. The lambda captures by value because it outlives this call.
  // Each answer to a known prompt has status 200; a test that wants failures sets its own script
  // on the server.
  void script_outline(std::size_t n, bool hold_slides = false, bool hold_outline = false) {
    server_.set_script([=](SlidePrompt prompt, const Json&, std::size_t nth) {
      switch (prompt) {
        case SlidePrompt::outline:
          return SlideChatAnswer{200, outline_reply(n), hold_outline};
        case SlidePrompt::slide:
          return SlideChatAnswer{200, slide_reply("Written " + std::to_string(nth)), hold_slides};
        case SlidePrompt::imagery:
          return SlideChatAnswer{200, imagery_reply(), false};
        case SlidePrompt::other:
          break;
      }
      return SlideChatAnswer{500, "", false};
    });
  }

  // A workspace whose index holds `chunks` texts of one file.
  Workspace make_workspace(const std::vector<std::string>& chunks) {
    // All chunks belong to apples.md and are numbered from 0 in the order given. An empty vector
    // seeds nothing, which is how tests get a workspace without indexed content.
    std::vector<SeedChunk> seeds;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      seeds.push_back(SeedChunk{"apples.md", static_cast<std::int64_t>(i), std::nullopt, chunks[i], {}});
    }
    return app_.seeded_workspace({}, seeds);
  }

  fs::path data_dir(const Workspace& ws) const { return workspace_data_path(*app_.state.workspaces, ws); }

  CommandReply call(std::string_view name, const Json& arg) { return app_.call(name, arg); }

  // "slides:progress/phase" for progress events, the bare name for the others.
  std::vector<std::string> event_trail() const {
    // Covers the whole life of the fixture, with no starting mark, so a test that runs several
    // commands sees all their events in one list.
    std::vector<std::string> out;
    for (const auto& e : app_.events.events()) {
      out.push_back(e.event == "slides:progress" ? "progress/" + e.payload["phase"].get<std::string>()
                                                 : e.event);
    }
    return out;
  }

  // Without options the argument is an explicit null, which the command accepts like a missing
  // key. A refused call is reported and yields a null Json, so the error reply is never
  // dereferenced.
  Json generate(const Workspace& ws, Json options = nullptr) {
    auto reply = call("slides_generate", Json{{"workspace_id", ws.id}, {"options", std::move(options)}});
    EXPECT_TRUE(reply) << command_error_text(reply);
    return reply ? *reply : Json();
  }

  // A stored deck of `slides` slides ("s0", ...) with two citations.
  SlideDeck store_deck(const Workspace& ws, std::size_t slides) {
    // The deck id is always d1, the id the regeneration tests pass. `slides` must be at least 1,
    // because slide 0 is filled in below.
    auto deck = deck_from_value(fake::minimal_deck_json("d1", ws.id, slides));
    EXPECT_TRUE(deck) << deck.error();
    deck->citations = {DeckCitation{1, "a", std::nullopt, "c1", "x"},
                       DeckCitation{2, "b", std::nullopt, "c2", "y"}};
    // Slide 0 gets a diagram and recognisable notes that the scripted slide answer lacks, so a
    // test can tell the old slide from a regenerated one.
    deck->slides[0].diagram = Diagram{DiagramKind::pie, "pie\n\"a\": 1", std::nullopt};
    deck->slides[0].speaker_notes = "Old notes";
    // Saved with false as the last argument; later checks rely on this save leaving no history
    // folder for d1, so that an entry found there comes from the regeneration.
    EXPECT_TRUE(save_deck(data_dir(ws), *deck, false));
    return *deck;
  }

  FakeSlideChatServer server_;
  CommandHarness app_;  // after the server: jobs are joined before it goes
};

TEST_F(SlidesGenerateTest, GenerationEmitsEveryPhaseInOrderAndStoresTheDeckFirst) {
  // Two chunks, which become the two deck citations checked further down.
  const Workspace ws = make_workspace({"Apples harvest in May.", "Pears come later."});
  const Json started = generate(ws);
  // Generation runs as a job behind the start reply. Only after this join are the event list, the
  // stored deck and the token count final.
  app_.jobs.wait_all();
  const std::string request_id = started["request_id"];
  const std::string deck_id = started["deck_id"];
  EXPECT_NE(request_id, deck_id);

  EXPECT_EQ(event_trail(), (std::vector<std::string>{
                               "progress/preparing", "progress/preparing", "progress/outline",
                               "slides:outline_locked", "progress/content", "slides:slide_ready",
                               "slides:slide_ready", "slides:slide_ready", "slides:slide_ready",
                               "progress/imagery", "progress/saving", "progress/done", "slides:complete"}));
  // The positions used below follow the trail above: 0 is the first preparing, 3 outline_locked, 5
  // to 8 the four slide_ready events, 11 done and 12 complete. An added phase or another slide
  // count shifts them.
  const auto events = app_.events.events();
  EXPECT_EQ(events[0].payload.dump(), Json({{"request_id", request_id},
                                            {"workspace_id", ws.id},
                                            {"deck_id", deck_id},
                                            {"phase", "preparing"},
                                            {"message", "Reading workspace\u2026"}})
                                          .dump());
  EXPECT_EQ(events[3].payload["titles"], Json::array({"Planned 0", "Planned 1", "Planned 2", "Planned 3"}));
  // The index in slide_ready counts arrivals, not places in the deck: slides are written
  // concurrently and may finish in any order, yet the events still number 0, 1, 2, 3.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(events[5 + i].payload["index"], i) << "arrival count";
  EXPECT_EQ(events[11].payload["message"], "Deck ready.");
  EXPECT_EQ(events[12].payload["deck"]["id"], deck_id);
  // The token that slides_cancel looks up by request id must be gone once the job ends, or
  // finished requests would pile up.
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);

  auto deck = load_deck(data_dir(ws), deck_id);
  ASSERT_TRUE(deck) << app_error_fmt(deck.error());
  EXPECT_EQ(deck->title, "Orchard deck");
  EXPECT_EQ(deck->subtitle, "Fruit");
  EXPECT_FALSE(deck->draft);
  EXPECT_EQ(deck->version, 1u);
  ASSERT_EQ(deck->slides.size(), 4u);
  // Whatever order the answers came in, the stored slides are back in outline order, and each id
  // starts with its position, such as "s-2-" for the third slide.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(deck->slides[i].index, i);
    EXPECT_TRUE(deck->slides[i].id.starts_with("s-" + std::to_string(i) + "-")) << deck->slides[i].id;
    // The model cited 1 and 99. Citation numbers start at one and are stored as zero-based
    // indexes, so 1 becomes 0, while 99 is dropped because the deck has only two citations.
    EXPECT_EQ(deck->slides[i].citations, std::vector<std::uint64_t>{0})
        << "99 is beyond the deck's citations";
  }
  ASSERT_EQ(deck->citations.size(), 2u);
  EXPECT_TRUE(deck->slides[1].diagram.has_value()) << "the imagery pass fills slide 2";
  // The scripted slide has a single bullets block, so an image as the last block can only come
  // from the imagery answer.
  EXPECT_TRUE(std::holds_alternative<SlideBlock::Image>(deck->slides[1].blocks.back().value));
  auto index = read_index(data_dir(ws));
  ASSERT_TRUE(index);
  ASSERT_FALSE(index->empty());
  EXPECT_EQ(index->front().id, deck_id);
  EXPECT_EQ(server_.calls(SlidePrompt::slide), 4u);
  EXPECT_EQ(server_.calls(SlidePrompt::imagery), 1u);
}

TEST_F(SlidesGenerateTest, NeverMoreThanThreeSlideCallsAtOnce) {
  // Six slides, twice the limit, so that calls must queue while the first three are held.
  script_outline(6, /*hold_slides=*/true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  generate(ws);
  server_.wait_for_held(3);
  // With three answers held and none released, a fourth call would mean that the limit had been
  // broken.
  EXPECT_EQ(server_.calls(SlidePrompt::slide), 3u);
  server_.release(1);
  // Releasing one answer frees one place. Waiting for the fourth call first makes sure the
  // replacement has reached the server before the held answers are counted again.
  server_.wait_for_calls(SlidePrompt::slide, 4);
  server_.wait_for_held(3);
  EXPECT_EQ(server_.calls(SlidePrompt::slide), 4u);
  server_.release_all();
  app_.jobs.wait_all();
  EXPECT_EQ(server_.calls(SlidePrompt::slide), 6u);
  // Exactly three rather than at most three: the held answers force the overlap, so a limit that
  // was too low would show up as well.
  EXPECT_EQ(server_.max_concurrent_slide_calls(), 3u);
  EXPECT_EQ(event_trail().back(), "slides:complete");
}

TEST_F(SlidesGenerateTest, CancelDuringContentStoresADraftAndCompletes) {
  script_outline(6, /*hold_slides=*/true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  const Json started = generate(ws);
  // Cancelling with three calls in flight and three slides not yet requested produces both kinds
  // of unfinished slide that are checked below.
  server_.wait_for_held(3);
  auto cancelled = call("slides_cancel", Json{{"request_id", started["request_id"]}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, Json(nullptr));
  // Nothing has been released, so this join returns only if the cancel itself ends the held calls.
  app_.jobs.wait_all();

  const auto trail = event_trail();
  // The three calls in flight still report their slides, marked as cancelled, while the three
  // never requested get no event. The run skips imagery and ends in slides:complete, not in an
  // error.
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "slides:slide_ready"), 3);
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "progress/imagery"), 0);
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "slides:error"), 0);
  EXPECT_EQ(trail.back(), "slides:complete");
  EXPECT_EQ(server_.calls(SlidePrompt::slide), 3u);
  auto deck = load_deck(data_dir(ws), started["deck_id"].get<std::string>());
  ASSERT_TRUE(deck) << app_error_fmt(deck.error());
  EXPECT_TRUE(deck->draft);
  ASSERT_EQ(deck->slides.size(), 6u);
  // Slides are requested in outline order, so the calls in flight were those for slides 0 to 2.
  // Slides 3 to 5 never began and carry a different reason, but keep their index in the deck.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(deck->slides[i].status.reason, "cancelled");
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(deck->slides[i].status.reason, "generation cancelled before this slide finished");
    EXPECT_EQ(deck->slides[i].index, i);
  }
  auto again = call("slides_cancel", Json{{"request_id", started["request_id"]}});
  EXPECT_TRUE(again) << "a cancel after the end finds nothing and is no error";
}

TEST_F(SlidesGenerateTest, CancelBeforeTheOutlineIsLockedStoresNothing) {
  script_outline(4, false, /*hold_outline=*/true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  const Json started = generate(ws);
  // Holding the outline answer pins the cancel to the time before slides:outline_locked. From that
  // event on, as the previous test shows, a cancel stores a draft instead.
  server_.wait_for_held(1);
  ASSERT_TRUE(call("slides_cancel", Json{{"request_id", started["request_id"]}}));
  app_.jobs.wait_all();
  const auto events = app_.events.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "slides:error");
  EXPECT_EQ(
      events.back().payload.dump(),
      Json({{"request_id", started["request_id"]}, {"error", "operation cancelled"}, {"kind", "cancelled"}})
          .dump());
  EXPECT_FALSE(fs::exists(data_dir(ws) / "slides" / (started["deck_id"].get<std::string>() + ".json")));
  auto index = read_index(data_dir(ws));
  ASSERT_TRUE(index);
  // Neither the deck file nor an index entry may remain, or the front end would list a deck that
  // can't be opened.
  EXPECT_TRUE(index->empty());
}

TEST_F(SlidesGenerateTest, CommandRefusalsLeaveNoTokenAndSendNoEvent) {
  const Workspace ws = make_workspace({"Apples"});
  struct Case {
    const char* name;
    Json args;
    std::string want;
  };
  // These arguments are checked before a job starts, so the error comes back as the reply itself.
  // The focus option is named user_prompt in the message, the deck's own name for it.
  const Case cases[] = {
      {"unknown workspace", Json{{"workspace_id", "nope"}}, "workspace not found: nope"},
      {"focus over cap", Json{{"workspace_id", ws.id}, {"options", {{"focus", std::string(2001, 'f')}}}},
       "invalid slide deck: deck user_prompt exceeds cap"},
      {"audience over cap", Json{{"workspace_id", ws.id}, {"options", {{"audience", std::string(121, 'a')}}}},
       "invalid slide deck: deck audience exceeds cap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call("slides_generate", c.args);
    ASSERT_FALSE(reply);
    EXPECT_EQ(command_error_text(reply), c.want);
  }
  // An unknown workspace is refused straight away here too, whereas an unknown deck or slide gets
  // a start reply first and fails through slides:error.
  auto regen =
      call("slides_regenerate_slide", Json{{"workspace_id", "nope"}, {"deck_id", "d"}, {"slide_id", "s"}});
  EXPECT_EQ(command_error_text(regen), "workspace not found: nope");
  // Joined before the checks, so that a job started by mistake has time to send its events or
  // reach the model and be noticed.
  app_.jobs.wait_all();
  EXPECT_TRUE(app_.events.events().empty());
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(SlidesGenerateTest, WorkspaceWithoutUsableTextFailsAfterTheFirstProgress) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> trail;
    std::string error;
  };
  // The two failures differ in how far they get: an empty index stops the run after one preparing
  // event, while chunks holding only white space are read first and fail after the second.
  const Case cases[] = {
      {{},
       {"progress/preparing", "slides:error"},
       "no indexed content in this workspace yet \u2014 index the workspace first"},
      {{"  ", "\n"},
       {"progress/preparing", "progress/preparing", "slides:error"},
       "no usable text in the workspace's chunks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A sink for each case keeps the trails apart, as the harness's own would go on collecting. It
    // is local to the loop body, so the join below has to come before it goes out of scope.
    FakeEventSink events;
    AppServices services{events, app_.secrets, app_.hotkey, app_.jobs};
    const Workspace ws = make_workspace(c.chunks);
    CommandContext ctx{app_.state, services};
    // The handler is called directly because app_.call would use the harness's services and not
    // the sink made here. The options key is left out altogether, which is valid.
    auto reply = app_.registry.find("slides_generate")->handler(ctx, Json{{"workspace_id", ws.id}});
    // The start reply succeeds even though the run is going to fail; the error reaches the caller
    // only as an event.
    ASSERT_TRUE(reply);
    app_.jobs.wait_all();
    std::vector<std::string> trail;
    for (const auto& e : events.events())
      trail.push_back(e.event == "slides:progress" ? "progress/" + e.payload["phase"].get<std::string>()
                                                   : e.event);
    EXPECT_EQ(trail, c.trail);
    EXPECT_EQ(events.events().back().payload["error"], c.error);
    EXPECT_EQ(events.events().back().payload["kind"], "other");
  }
}

TEST_F(SlidesGenerateTest, TelemetryIsRecordedBeforeASaveThatFails) {
  app_.state.telemetry = std::make_shared<Telemetry>(app_.root() / "telemetry.jsonl", true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  // A file where the slides folder belongs makes the save fail after every model call.
  std::ofstream(data_dir(ws) / "slides") << "in the way";
  generate(ws, Json{{"aspect_ratio", "widescreen16x9"}, {"theme_id", "cyber"}});
  app_.jobs.wait_all();
  const auto events = app_.events.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "slides:error");
  EXPECT_EQ(events.back().payload["kind"], "io");
  auto recorded = app_.state.telemetry->recent_events(10);
  ASSERT_TRUE(recorded);
  // One record although no deck was stored: telemetry counts what was generated, so it is written
  // after the model calls and before the save.
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ((*recorded)[0].kind, "slides:generated");
  // The theme is recorded as given, but the aspect ratio changes its spelling: widescreen16x9 in
  // the options becomes Widescreen16x9 here.
  EXPECT_EQ(to_json_text(*(*recorded)[0].data),
            R"({"slide_count":4,"theme_id":"cyber","aspect_ratio":"Widescreen16x9","draft":false})");
}

TEST_F(SlidesGenerateTest, ArgumentsMayComeAsAnArrayOfOneOrTwo) {
  const Workspace ws = make_workspace({"Apples harvest in May."});
  // Three accepted forms: the workspace id alone, the id with null options, and the id with an
  // options object. Each run is joined before the next starts, so their events don't mix.
  for (const Json& args :
       {Json::array({ws.id}), Json::array({ws.id, nullptr}),
        Json::array({ws.id, {{"include_diagrams", false}, {"include_image_suggestions", false}}})}) {
    SCOPED_TRACE(args.dump());
    auto reply = call("slides_generate", args);
    ASSERT_TRUE(reply) << command_error_text(reply);
    app_.jobs.wait_all();
  }
  const auto trail = event_trail();
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "slides:complete"), 3);
  // Three runs but two imagery phases: the first two use the default options, and the third turns
  // off both diagrams and image suggestions. With either left on, this count alone wouldn't tell
  // what happens.
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "progress/imagery"), 2)
      << "no visuals pass with both flags off";
  // An empty array lacks the workspace id and three elements are one too many. Both are refused as
  // argument errors, a different kind of failure from the command errors above.
  for (const Json& args : {Json::array(), Json::array({ws.id, nullptr, 1})}) {
    SCOPED_TRACE(args.dump());
    auto reply = call("slides_generate", args);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
}

TEST_F(SlidesGenerateTest, RegenerationWithoutIndexedChunksStillRuns) {
  // Generation fails on such a workspace, but a regeneration already has its deck and goes ahead
  // with empty excerpts.
  const Workspace ws = make_workspace({});
  store_deck(ws, 1);
  ASSERT_TRUE(
      call("slides_regenerate_slide", Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "s0"}}));
  app_.jobs.wait_all();
  EXPECT_EQ(event_trail().back(), "progress/done");
  const std::string user = server_.requests().back().second["messages"][1]["content"];
  // Both the excerpt section and the additional context are empty, yet their headings stay in the
  // prompt, so only blank lines stand between them.
  EXPECT_NE(
      user.find(
          "(cite by the number in each excerpt's header):\n\n\n\n--- additional context ---\n\n\n\nReturn"),
      std::string::npos)
      << user;
}

TEST_F(SlidesGenerateTest, RegenerationReplacesTheSlideWithASnapshot) {
  const Workspace ws = make_workspace({"Apples harvest in May."});
  const SlideDeck before = store_deck(ws, 3);
  auto reply =
      call("slides_regenerate_slide",
           Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "s0"}, {"hint", "Focus on May"}});
  ASSERT_TRUE(reply) << command_error_text(reply);
  app_.jobs.wait_all();
  // Neither an outline nor an imagery phase: one slide is written and saved, and the run ends on
  // progress/done without slides:complete.
  EXPECT_EQ(event_trail(),
            (std::vector<std::string>{"progress/content", "slides:slide_ready", "progress/done"}));
  const auto events = app_.events.events();
  EXPECT_EQ(events[0].payload["message"], "Regenerating slide\u2026");
  EXPECT_EQ(events[2].payload["message"], "Slide updated.");
  EXPECT_EQ(events[1].payload["index"], 0);
  // The new slide takes over the id of the one it replaces, so whatever refers to s0 still finds
  // it.
  EXPECT_EQ(events[1].payload["slide"]["id"], "s0");
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);

  auto deck = load_deck(data_dir(ws), "d1");
  ASSERT_TRUE(deck);
  EXPECT_EQ(deck->slides[0].id, "s0");
  EXPECT_FALSE(deck->slides[0].diagram) << "a regenerated slide loses its diagram";
  EXPECT_EQ(deck->slides[0].speaker_notes, "Notes");
  // Slides that weren't asked for come through the save unchanged.
  EXPECT_EQ(deck->slides[1], before.slides[1]);
  EXPECT_NE(deck->updated_at, before.updated_at);
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir(ws) / "slides" / "history" / "d1"),
                          fs::directory_iterator()),
            1);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string user = requests[0].second["messages"][1]["content"];
  // The hint given with the command takes the place of the slide's intent in the prompt.
  EXPECT_NE(user.find("Intent: Focus on May\n"), std::string::npos) << user;
  EXPECT_NE(user.find("--- additional context ---"), std::string::npos);
}

TEST_F(SlidesGenerateTest, FailedRegenerationLeavesTheDeckFileUntouched) {
  const Workspace ws = make_workspace({"Apples harvest in May."});
  store_deck(ws, 2);
  const fs::path file = data_dir(ws) / "slides" / "d1.json";
  const auto bytes_before = read_file_bytes(file);
  ASSERT_TRUE(bytes_before);
  struct Case {
    const char* name;
    Json args;
    std::string error;
    std::string kind;
  };
  // Every prompt fails with 500, though only the first case gets as far as the model; the other
  // two fail while looking up the deck or the slide.
  server_.set_script([](SlidePrompt, const Json&, std::size_t) { return SlideChatAnswer{500, "", false}; });
  const Case cases[] = {
      {"model fails", Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "s1"}},
       "model call failed: ", "other"},
      {"unknown slide", Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "zz"}},
       "slide zz not found in deck d1", "other"},
      {"unknown deck", Json{{"workspace_id", ws.id}, {"deck_id", "d9"}, {"slide_id", "s1"}},
       "slide deck not found: d9", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEventSink events;
    AppServices services{events, app_.secrets, app_.hotkey, app_.jobs};
    CommandContext ctx{app_.state, services};
    auto reply = app_.registry.find("slides_regenerate_slide")->handler(ctx, c.args);
    ASSERT_TRUE(reply);
    app_.jobs.wait_all();
    const auto got = events.events();
    // One event before the failure and then the error, in all three cases.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].event, "slides:error");
    // Compared as a prefix, since the text after "model call failed: " comes from the failed call
    // and isn't fixed here.
    EXPECT_TRUE(got[1].payload["error"].get<std::string>().starts_with(c.error)) << got[1].payload.dump();
    EXPECT_EQ(got[1].payload["kind"], c.kind);
    EXPECT_EQ(read_file_bytes(file), bytes_before);
  }
  // A snapshot is taken only when a new slide is about to be stored, so none of the failures
  // leaves a history folder behind.
  EXPECT_FALSE(fs::exists(data_dir(ws) / "slides" / "history" / "d1"));
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
}

TEST_F(SlidesGenerateTest, CancelledRegenerationStoresNothing) {
  // Only hold_slides matters: a regeneration asks for no outline, so the count of 1 has no effect.
  script_outline(1, /*hold_slides=*/true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  store_deck(ws, 2);
  auto reply =
      call("slides_regenerate_slide", Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "s1"}});
  ASSERT_TRUE(reply);
  server_.wait_for_held(1);
  ASSERT_TRUE(call("slides_cancel", Json{{"request_id", (*reply)["request_id"]}}));
  app_.jobs.wait_all();
  // A cancelled regeneration ends in slides:error and keeps no draft, unlike a generation
  // cancelled in its content pass. ASSERT guards the access to event 1 below.
  ASSERT_EQ(event_trail(), (std::vector<std::string>{"progress/content", "slides:error"}));
  EXPECT_EQ(app_.events.events()[1].payload["kind"], "cancelled");
  EXPECT_FALSE(fs::exists(data_dir(ws) / "slides" / "history" / "d1"));
}

TEST_F(SlidesGenerateTest, AnEditorSaveWhileTheModelWritesSurvivesTheRegeneration) {
  script_outline(1, /*hold_slides=*/true);
  const Workspace ws = make_workspace({"Apples harvest in May."});
  SlideDeck deck = store_deck(ws, 3);
  auto reply =
      call("slides_regenerate_slide", Json{{"workspace_id", ws.id}, {"deck_id", "d1"}, {"slide_id", "s0"}});
  ASSERT_TRUE(reply);
  server_.wait_for_held(1);
  // The edits touch the title and slide 2, while slide 0 is being rewritten, so the two changes
  // don't overlap and both can be kept.
  deck.slides[2].speaker_notes = "edited meanwhile";
  deck.title = "Renamed meanwhile";
  ASSERT_TRUE(save_deck(data_dir(ws), deck, true));
  server_.release_all();
  app_.jobs.wait_all();
  EXPECT_EQ(event_trail().back(), "progress/done");
  auto stored = load_deck(data_dir(ws), "d1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Renamed meanwhile");
  EXPECT_EQ(stored->slides[2].speaker_notes, "edited meanwhile");
  // The editor's save still held "Old notes" for slide 0, so "Notes" here proves that the model's
  // slide was put into the edited deck after that save.
  EXPECT_EQ(stored->slides[0].speaker_notes, "Notes") << "the regenerated slide is in";
}

}  // namespace
}  // namespace tovik
