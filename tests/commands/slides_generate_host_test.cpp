// Deck generation and slide regeneration through the real veldaquist-host on an indexed workspace of
// real documents, with openai_compat pointed at the slide chat fake: request lines in, reply and event
// lines out.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/document_folder.hpp"
#include "support/fake_slide_chat.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

// Scripts an outline of five slides: with i running from 0 to 4, slide 0 is hinted title_slide,
// slide 4 closing, and slides 1 to 3 title_and_content. The five slide_ready events, the
// slide_count of 5 and the stored slide total asserted below all follow from this bound, so they
// change together.
std::string outline_reply() {
  Json slides = Json::array();
  for (int i = 0; i < 5; ++i) {
    slides.push_back({{"title", "Part " + std::to_string(i)},
                      {"layout_hint", i == 0   ? "title_slide"
                                      : i == 4 ? "closing"
                                               : "title_and_content"},
                      {"intent", "Cover part " + std::to_string(i)},
                      {"topics", Json::array({"Notes"})}});
  }
  return Json{{"title", "Docs deck"}, {"slides", slides}}.dump();
}

// The answer carries no citations and no layout. The fake hands `nth` to the script, and it goes
// into the title so that replies can be told apart.
std::string slide_reply(std::size_t nth) {
  return Json{{"title", "Written " + std::to_string(nth)},
              {"blocks",
               Json::array({{{"kind", "bullets"}, {"items", Json::array({{{"text", "Notes in brief"}}})}}})},
              {"speaker_notes", "Said aloud"}}
      .dump();
}

class SlidesGenerateHostTest : public ::testing::Test {
 protected:
  // The order matters: the settings need the fake's base URL, a script has to be in place before
  // the host can ask the model for anything, and the workspace is indexed last because generation
  // draws on its indexed text. The fatal assertions stop the setup at the first step that fails.
  void SetUp() override {
    Settings settings = settings_default();
    settings.providers.openai_compat.base_url = chat_.base_url();
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.active_chat_provider = "openai_compat";
    settings.onboarded = true;
    script(false, false, 200);
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(
        create_host_workspace(*host_, "Docs", docs_.docs(), {{"retrieval_mode", "full_context"}}, ws_));
    ASSERT_TRUE(index_host_workspace(*host_, ws_.id));
  }
  // Frees answers that a test left held, as the cancelled content pass does, before the members
  // are destroyed. It leaves `host_` alone, which may still be null when SetUp failed.
  void TearDown() override { chat_.release_all(); }

  // Replaces the fake's script, so a test can change the model's behaviour halfway through. The
  // lambda copies the flags and the status because it runs later, when these parameters are gone.
  // Only slide answers can be given another status; outline and imagery answers stay at 200.
  void script(bool hold_outline, bool hold_slides, int slide_status) {
    chat_.set_script([=](SlidePrompt prompt, const Json&, std::size_t nth) {
      switch (prompt) {
        case SlidePrompt::outline:
          return SlideChatAnswer{200, outline_reply(), hold_outline};
        case SlidePrompt::slide:
          return SlideChatAnswer{slide_status, slide_reply(nth), hold_slides};
        case SlidePrompt::imagery:
          // No entries, so the imagery phase runs and the deck goes on to be saved without visuals
          // from the model.
          return SlideChatAnswer{200, R"({"entries":[]})", false};
        case SlidePrompt::other:
          break;
      }
      return SlideChatAnswer{500, "", false};
    });
  }

  Json call(std::string_view cmd, Json args) { return call_with_args(*host_, cmd, std::move(args)); }
  // Flattens the events from position `from` on, so a mark taken before a command hides what the
  // setup and earlier commands sent. A slides:progress event in phase "content" becomes
  // "progress/content"; other events keep their bare name.
  std::vector<std::string> trail(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < host_->events().size(); ++i) {
      const Json& e = host_->events()[i];
      const std::string name = e["event"];
      out.push_back(name == "slides:progress" ? "progress/" + e["payload"]["phase"].get<std::string>()
                                              : name);
    }
    return out;
  }
  // Waits for the event `name` whose payload has `phase` (when given), from event position `from`.
  Json wait_for(std::string_view name, std::size_t from, std::string_view phase = "") {
    for (;;) {
      Json e = host_->wait_for_event(name, from);
      // Null is tested first, since it has no payload to look into; the callers assert on it.
      if (e.is_null() || phase.empty() || e["payload"]["phase"] == phase) return e;
      // The event comes back without its position, so it is looked up by equality in the list. The
      // loop body has nothing to do, and the step after it moves past the match so that the next
      // wait doesn't return the same event.
      for (from = 0; from < host_->events().size() && host_->events()[from] != e; ++from) {
      }
      ++from;
    }
  }
  // Generates a deck and waits for its end; the start reply's result.
  Json generate_deck() {
    // Marked before the call, so an event that reaches the list ahead of the reply still counts.
    // The checks here are EXPECT ones because the ASSERT macros can't be used in a function that
    // returns a value.
    const std::size_t mark = host_->events().size();
    Json started = call("slides_generate", {{"workspace_id", ws_.id}});
    EXPECT_EQ(started["ok"], true) << to_json_text(started);
    EXPECT_FALSE(wait_for("slides:complete", mark).is_null());
    return started["result"];
  }
  // Returns once the start reply is in, while the regeneration may still be running. Callers take
  // their mark beforehand and then wait for the "done" phase or for slides:error.
  Json regenerate(const std::string& deck_id, const std::string& slide_id) {
    Json started = call("slides_regenerate_slide",
                        {{"workspace_id", ws_.id}, {"deck_id", deck_id}, {"slide_id", slide_id}});
    EXPECT_EQ(started["ok"], true) << to_json_text(started);
    return started["result"];
  }
  fs::path deck_file(const std::string& deck_id) const {
    return ws_.data_dir / "slides" / (deck_id + ".json");
  }

  DocumentFolder docs_;
  // Initialised from `docs_`, so it has to stay declared after it: members are built in
  // declaration order.
  HostHome home_{docs_.root()};
  FakeSlideChatServer chat_;
  std::unique_ptr<HostProcess> host_;  // after the server: the host ends before it and the folder go
  HostWorkspace ws_;
};

TEST_F(SlidesGenerateHostTest, GenerationSendsEveryPhaseAndListsTheDeckFirst) {
  const std::size_t mark = host_->events().size();
  const std::string deck_id = generate_deck()["deck_id"];
  EXPECT_EQ(trail(mark),
            (std::vector<std::string>{"progress/preparing", "progress/preparing", "progress/outline",
                                      "slides:outline_locked", "progress/content", "slides:slide_ready",
                                      "slides:slide_ready", "slides:slide_ready", "slides:slide_ready",
                                      "slides:slide_ready", "progress/imagery", "progress/saving",
                                      "progress/done", "slides:complete"}));
  // Only an upper bound, since no answer is held here and how many of the five calls overlap
  // depends on timing.
  EXPECT_LE(chat_.max_concurrent_slide_calls(), 3u);
  const Json index = Json::parse(read_text(ws_.data_dir / "slides" / "index.json"));
  EXPECT_EQ(index["decks"][0]["id"], deck_id);
  EXPECT_EQ(index["decks"][0]["slide_count"], 5);
  // The outline saw excerpts of the indexed documents.
  const auto requests = chat_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].second["messages"][1]["content"].get<std::string>().find("[1] "), std::string::npos);
}

TEST_F(SlidesGenerateHostTest, RefusalAndCancelBeforeTheOutlineIsLocked) {
  const std::size_t before_refusal = host_->events().size();
  Json unknown = call("slides_generate", {{"workspace_id", "nope"}});
  EXPECT_EQ(to_json_text(unknown["error"]),
            R"({"kind":"workspace_not_found","message":"workspace not found: nope"})");
  // Events and replies share one ordered stream, so an event of the refused call would precede its reply.
  EXPECT_EQ(host_->events().size(), before_refusal) << "the refused call sent no event";
  const std::size_t mark = host_->events().size();
  script(true, false, 200);
  Json started = call("slides_generate", {{"workspace_id", ws_.id}});
  ASSERT_EQ(started["ok"], true);
  // The cancel goes out only once the outline answer is held; sent earlier, it could arrive before
  // the model call and take another path.
  chat_.wait_for_held(1);
  EXPECT_EQ(call("slides_cancel", {{"request_id", started["result"]["request_id"]}})["result"],
            Json(nullptr));
  Json error = wait_for("slides:error", mark);
  ASSERT_FALSE(error.is_null());
  EXPECT_EQ(to_json_text(error["payload"]), to_json_text(Json{{"request_id", started["result"]["request_id"]},
                                                              {"error", "operation cancelled"},
                                                              {"kind", "cancelled"}}));
  // The start reply names the deck id before any deck is stored, so the path can be checked
  // although generation ended early.
  EXPECT_FALSE(fs::exists(deck_file(started["result"]["deck_id"])));
}

TEST_F(SlidesGenerateHostTest, CancelDuringTheContentPassStoresADraft) {
  script(false, true, 200);
  const std::size_t mark = host_->events().size();
  Json started = call("slides_generate", {{"workspace_id", ws_.id}});
  ASSERT_EQ(started["ok"], true);
  chat_.wait_for_held(3);
  call("slides_cancel", {{"request_id", started["result"]["request_id"]}});
  // The held answers aren't released here, so reaching slides:complete shows that the cancel ends
  // calls in flight instead of waiting for their replies.
  Json complete = wait_for("slides:complete", mark);
  ASSERT_FALSE(complete.is_null());
  EXPECT_EQ(complete["payload"]["deck"]["draft"], true);
  EXPECT_EQ(chat_.calls(SlidePrompt::slide), 3u);
  const Json deck = Json::parse(read_text(deck_file(started["result"]["deck_id"])));
  EXPECT_EQ(deck["draft"], true);
  // Only three of the five slides were requested; the other two are stored all the same, so a
  // draft keeps the outline's full length.
  EXPECT_EQ(deck["slides"].size(), 5u);
}

TEST_F(SlidesGenerateHostTest, RegenerationSnapshotsAndAFailedOneChangesNothing) {
  const std::string deck_id = generate_deck()["deck_id"];
  const Json deck = Json::parse(read_text(deck_file(deck_id)));
  const std::string slide_id = deck["slides"][1]["id"];

  std::size_t mark = host_->events().size();
  const Json started = regenerate(deck_id, slide_id);
  // A regeneration ends with progress/done and sends no slides:complete, so this phase marks its
  // end.
  ASSERT_FALSE(wait_for("slides:progress", mark, "done").is_null());
  EXPECT_EQ(trail(mark),
            (std::vector<std::string>{"progress/content", "slides:slide_ready", "progress/done"}));
  EXPECT_EQ(host_->events().back()["payload"]["message"], "Slide updated.");
  EXPECT_EQ(host_->events().back()["payload"]["request_id"], started["request_id"]);
  EXPECT_EQ(std::distance(fs::directory_iterator(ws_.data_dir / "slides" / "history" / deck_id),
                          fs::directory_iterator()),
            1);

  // Swapped in only now, because the deck above had to be generated with working slide answers.
  script(false, false, 500);
  const std::string before = read_text(deck_file(deck_id));
  mark = host_->events().size();
  regenerate(deck_id, slide_id);
  Json error = wait_for("slides:error", mark);
  ASSERT_FALSE(error.is_null());
  EXPECT_EQ(error["payload"]["kind"], "other");
  EXPECT_TRUE(error["payload"]["error"].get<std::string>().starts_with("model call failed: "));
  EXPECT_EQ(read_text(deck_file(deck_id)), before);
}

TEST_F(SlidesGenerateHostTest, AnEditorSaveWhileTheModelHoldsItsReplySurvives) {
  const std::string deck_id = generate_deck()["deck_id"];
  Json deck = Json::parse(read_text(deck_file(deck_id)));
  const std::string slide_id = deck["slides"][2]["id"];
  // Holding starts after generate_deck, which waits for a slides:complete that held slide answers
  // would keep from coming.
  script(false, true, 200);
  const std::size_t mark = host_->events().size();
  regenerate(deck_id, slide_id);
  chat_.wait_for_held(1);
  // The save lands while the regeneration waits for the model. The new title would be lost if the
  // regeneration later wrote back a deck it had read before this save.
  deck["title"] = "Renamed by the editor";
  Json saved = call("slides_save", {{"workspace_id", ws_.id}, {"deck", deck}, {"take_snapshot", true}});
  ASSERT_EQ(saved["ok"], true) << to_json_text(saved);
  chat_.release_all();
  ASSERT_FALSE(wait_for("slides:progress", mark, "done").is_null());
  const Json stored = Json::parse(read_text(deck_file(deck_id)));
  EXPECT_EQ(stored["title"], "Renamed by the editor");
  EXPECT_EQ(stored["slides"][2]["id"], slide_id);
}

}  // namespace
}  // namespace tovik
