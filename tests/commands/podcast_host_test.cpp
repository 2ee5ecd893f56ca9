// The podcast commands through the real veldaquist-host on an indexed workspace, with the
// OpenAI-compatible provider pointed at a loopback model server that answers the outline and dialogue
// requests: request lines in, reply and event lines out, files checked on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/fs.hpp"
#include "core/json_pretty.hpp"
#include "support/fake_podcast_model.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Two segments in the form the generator accepts; tests wrap or delay this text to vary how the
// model delivers it.
std::string good_outline() {
  return FakePodcastModel::outline_json({{"Hook", "Why it matters"}, {"Details", "The figures"}});
}

// Two turns, so the summary must report a turn_count of 2. "Expert" is capitalised here while the
// round trip test expects "expert" in the stored episode.
std::string good_dialogue(const std::string& title) {
  return FakePodcastModel::dialogue_json(
      title, "A short talk.", {{"host", "What did they find?"}, {"Expert", "Costs fell by a third."}});
}

class PodcastHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_doc("report.md", "# Report\n\nCosts fell by a third in the last year.\n");
    home_.write_doc("notes.txt", "The team plans a second study.\n");
    Settings settings = settings_default();
    // Makes the loopback model the active chat provider, so the outline and dialogue requests of a
    // generation go to model_.
    settings.active_chat_provider = "openai_compat";
    settings.providers.openai_compat.base_url = model_.base_url();
    settings.providers.openai_compat.chat_model = "chat-model";
    // The settings are put on disk here, which is why the host is later started without a settings
    // argument.
    ASSERT_TRUE(home_.write_settings(settings));
  }

  Json args(Json value) const { return Json{{"args", std::move(value)}}; }

  // Starts the host and makes an indexed workspace of the two documents.
  void start_with_workspace() {
    host_ = home_.start(TOVIK_HOST_PROGRAM);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(
        create_host_workspace(*host_, "Docs", home_.docs(), {{"retrieval_mode", "full_context"}}, ws_));
    ASSERT_TRUE(index_host_workspace(*host_, ws_.id));
    // Indexing finishes in the background, so the event is awaited before a test generates
    // anything from the documents.
    ASSERT_FALSE(host_->wait_for_event("indexing:complete").is_null());
  }

  // Starts a generation and returns its request id.
  std::string generate(Json options = nullptr) {
    Json payload = {{"workspace_id", ws_.id}};
    // Without options the key is left out altogether instead of being sent as null, so generate()
    // also covers a request that has no "options" field.
    if (!options.is_null()) payload["options"] = std::move(options);
    Json reply = host_->call("generate_podcast", args(payload));
    EXPECT_EQ(reply["ok"], true) << to_json_text(reply);
    return reply["result"].value("request_id", std::string());
  }

  // The next event named `name` after those already waited for.
  Json next_event(std::string_view name) {
    Json event = host_->wait_for_event(name, seen_);
    // The wait returns the event but not its position, so it is looked up again to move seen_ just
    // past it: a match at index 6 makes seen_ 7. Events before the match are skipped for later
    // waits, so tests must wait in the order of arrival.
    for (std::size_t i = seen_; i < host_->events().size(); ++i) {
      if (host_->events()[i] == event) {
        seen_ = i + 1;
        break;
      }
    }
    return event;
  }

  // Gives the course of one generation as a flat list: progress events appear as their phase,
  // others such as podcast:complete under their event name. It reads all collected events,
  // whatever seen_ says.
  std::vector<std::string> phases(const std::string& request_id) const {
    std::vector<std::string> out;
    for (const Json& e : host_->events()) {
      // Events without a request_id, such as those from indexing, yield an empty string here and
      // are left out.
      if (e["payload"].value("request_id", std::string()) != request_id) continue;
      out.push_back(e["event"] == "podcast:progress" ? e["payload"]["phase"].get<std::string>()
                                                     : e["event"].get<std::string>());
    }
    return out;
  }

  // Declared first and so destroyed last: the model server is still there while the host shuts
  // down.
  FakePodcastModel model_;
  HostHome home_;
  std::unique_ptr<HostProcess> host_;  // after the home: the host ends before its folder goes
  HostWorkspace ws_;
  // Index of the first event that next_event() has not yet passed; it lets a second wait for
  // podcast:complete skip the first one.
  std::size_t seen_ = 0;
};

TEST_F(PodcastHostTest, GenerateListGetAndDeleteRoundTrip) {
  // The outline comes inside a code fence and the dialogue between two bits of chatter, so the
  // generation must find the JSON within the reply and not parse it whole.
  model_.answer_outline({"```json\n" + good_outline() + "\n```"});
  model_.answer_dialogue({"Sure! " + good_dialogue("First") + " Enjoy!"});
  // An ASSERT inside the helper ends only the helper; this wrapper makes a failed setup end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(start_with_workspace());

  const std::string first_request = generate(Json{{"focus", " costs "}, {"target_turns", 12}});
  const Json complete = next_event("podcast:complete");
  ASSERT_FALSE(complete.is_null());
  // There is no "dialogue" phase because the model answers at once; the last test shows that it
  // appears for a slow dialogue.
  EXPECT_EQ(phases(first_request),
            (std::vector<std::string>{"preparing", "outline", "saving", "done", "podcast:complete"}));
  const Json summary = complete["payload"]["podcast"];
  const std::string first_id = summary["id"];
  EXPECT_EQ(summary["workspace_id"], ws_.id);
  EXPECT_EQ(summary["title"], "First");
  EXPECT_EQ(summary["turn_count"], 2);
  const std::vector<Json> sent = model_.requests();
  // One request for the outline and one for the dialogue, in that order, so sent[1] below is the
  // dialogue request and its second message holds the prompt text.
  ASSERT_EQ(sent.size(), 2u);
  const std::string dialogue_user = sent[1]["messages"][1]["content"];
  // The focus was sent as " costs " and reaches the model trimmed, while the episode file further
  // down keeps it as typed.
  EXPECT_TRUE(dialogue_user.starts_with("Focus: costs\n")) << dialogue_user;
  EXPECT_NE(dialogue_user.find("\nTarget length: about 12 turns.\n"), std::string::npos);
  EXPECT_NE(dialogue_user.find("notes.txt\nThe team plans a second study.\n\n"), std::string::npos);

  // The files in their pretty form.
  auto episode_text = read_file_text(ws_.data_dir / "podcasts" / (first_id + ".json"));
  ASSERT_TRUE(episode_text.has_value());
  auto episode = parse_json_strict(*episode_text);
  ASSERT_TRUE(episode.has_value());
  // Parsing the file and printing it again must give the same bytes, which proves the pretty form
  // without spelling out the whole episode.
  EXPECT_EQ(*episode_text, to_json_text_pretty(*episode));
  EXPECT_EQ((*episode)["user_prompt"], " costs ");
  EXPECT_EQ((*episode)["turns"][1]["speaker"], "expert");
  // The index entry must equal the summary sent with the event; value_or turns an unreadable file
  // into a plain mismatch.
  EXPECT_EQ(read_file_text(ws_.data_dir / "podcasts" / "index.json").value_or(""),
            to_json_text_pretty(Json{{"podcasts", Json::array({summary})}}));

  Json got = host_->call("get_podcast", args({{"workspace_id", ws_.id}, {"id", first_id}, {"extra", 1}}));
  EXPECT_EQ(to_json_text(got["result"]), to_json_text(*episode));

  // Only the dialogue is replaced; the outline answer set at the start serves this run too.
  model_.answer_dialogue({good_dialogue("Second")});
  generate();
  const Json second = next_event("podcast:complete");
  ASSERT_FALSE(second.is_null());
  const std::string second_id = second["payload"]["podcast"]["id"];
  Json listed = host_->call("list_podcasts", args({{"workspace_id", ws_.id}}));
  ASSERT_EQ(listed["result"].size(), 2u) << to_json_text(listed);
  // The newest episode comes first.
  EXPECT_EQ(listed["result"][0]["id"], second_id);
  EXPECT_EQ(to_json_text(listed["result"][1]), to_json_text(summary));

  // A broken index still lists every episode.
  std::ofstream(ws_.data_dir / "podcasts" / "index.json", std::ios::trunc) << "{";
  // With "{" as the index, both entries can only come from the episode files themselves.
  listed = host_->call("list_podcasts", args({{"workspace_id", ws_.id}}));
  ASSERT_EQ(listed["result"].size(), 2u) << to_json_text(listed);

  // "index" names no episode: the index file stays.
  Json index_delete = host_->call("delete_podcast", args({{"workspace_id", ws_.id}, {"id", "index"}}));
  // Episodes are stored as <id>.json next to index.json, so the id "index" would point at the
  // index itself. The delete answers like any other and must leave that file alone.
  EXPECT_EQ(index_delete["ok"], true) << to_json_text(index_delete);
  EXPECT_TRUE(index_delete["result"].is_null());
  EXPECT_TRUE(fs::exists(ws_.data_dir / "podcasts" / "index.json"));
  // On a file system that ignores case, "INDEX" would open index.json, so the reserved name has to
  // be caught in capitals as well.
  Json index_get = host_->call("get_podcast", args({{"workspace_id", ws_.id}, {"id", "INDEX"}}));
  EXPECT_EQ(to_json_text(index_get["error"]), R"({"kind":"other","message":"podcast not found: INDEX"})");

  Json removed = host_->call("delete_podcast", args({{"workspace_id", ws_.id}, {"id", first_id}}));
  EXPECT_TRUE(removed["result"].is_null());
  listed = host_->call("list_podcasts", args({{"workspace_id", ws_.id}}));
  ASSERT_EQ(listed["result"].size(), 1u);
  EXPECT_EQ(listed["result"][0]["id"], second_id);
  // Deleting must remove the episode as well as its list entry, so a direct read now fails with an
  // error that repeats the id.
  Json gone = host_->call("get_podcast", args({{"workspace_id", ws_.id}, {"id", first_id}}));
  EXPECT_EQ(to_json_text(gone["error"]),
            R"({"kind":"other","message":"podcast not found: )" + first_id + R"("})");
  EXPECT_EQ(host_->finish(), 0);
}

TEST_F(PodcastHostTest, BadRequestsAreRefusedBeforeAnyWork) {
  ASSERT_NO_FATAL_FAILURE(start_with_workspace());
  // Indexing has already produced events, so the check at the end starts from this position.
  const std::size_t events_before = host_->events().size();
  for (const char* cmd : {"generate_podcast", "list_podcasts", "get_podcast", "delete_podcast"}) {
    SCOPED_TRACE(cmd);
    // The id is bad too, but the error must be about the workspace, so that is looked up first.
    Json reply = host_->call(cmd, args({{"workspace_id", "nope"}, {"id", "../bad"}}));
    EXPECT_EQ(to_json_text(reply["error"]),
              R"({"kind":"workspace_not_found","message":"workspace not found: nope"})");
  }
  for (const char* cmd : {"get_podcast", "delete_podcast"}) {
    SCOPED_TRACE(cmd);
    Json reply = host_->call(cmd, args({{"workspace_id", ws_.id}}));
    // A missing field is reported as a plain string, unlike the error object for the unknown
    // workspace above.
    ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
    EXPECT_NE(reply["error"].get<std::string>().find("missing field `id`"), std::string::npos);
  }
  Json bad_options =
      host_->call("generate_podcast", args({{"workspace_id", ws_.id}, {"options", {{"target_turns", -3}}}}));
  EXPECT_TRUE(bad_options["error"].is_string()) << to_json_text(bad_options);
  // Cancelling an id that was not issued is answered with null and not an error, so a cancel that
  // arrives too late does no harm.
  Json unknown_cancel = host_->call("cancel_podcast", args({{"request_id", "never-issued"}}));
  EXPECT_TRUE(unknown_cancel["result"].is_null());
  Json empty_list = host_->call("list_podcasts", args({{"workspace_id", ws_.id}}));
  EXPECT_EQ(to_json_text(empty_list["result"]), "[]");
  EXPECT_TRUE(fs::is_directory(ws_.data_dir / "podcasts"));
  EXPECT_EQ(host_->finish(), 0);
  // Checked after finish(), so an event sent late by a refused request is caught as well.
  for (std::size_t i = events_before; i < host_->events().size(); ++i) {
    EXPECT_FALSE(host_->events()[i]["event"].get<std::string>().starts_with("podcast:"))
        << to_json_text(host_->events()[i]);
  }
}

TEST_F(PodcastHostTest, CancelRightAfterTheStartWritesNothing) {
  // The held reply keeps the generation waiting in its outline step, so the cancel cannot lose a
  // race against completion.
  model_.answer_outline({good_outline(), /*hold=*/true});
  ASSERT_NO_FATAL_FAILURE(start_with_workspace());
  const std::string request = generate();
  Json cancelled = host_->call("cancel_podcast", args({{"request_id", request}}));
  EXPECT_TRUE(cancelled["result"].is_null());
  // The cancel call itself answers null; the outcome arrives as podcast:error with the kind
  // "cancelled".
  const Json error = next_event("podcast:error");
  ASSERT_FALSE(error.is_null());
  EXPECT_EQ(to_json_text(error["payload"]),
            R"({"request_id":")" + request + R"(","error":"operation cancelled","kind":"cancelled"})");
  const std::vector<std::string> seen = phases(request);
  EXPECT_EQ(seen, (std::vector<std::string>{"preparing", "outline", "podcast:error"}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "done"), 0);
  // The folder may be absent or empty. Existence is tested first because fs::is_empty throws for a
  // missing path.
  const bool no_episode = !fs::exists(ws_.data_dir / "podcasts") || fs::is_empty(ws_.data_dir / "podcasts");
  EXPECT_TRUE(no_episode);
  EXPECT_EQ(host_->finish(), 0);
}

TEST_F(PodcastHostTest, AnUnreadableOutlineEndsWithTheReplyCut) {
  // The reply is 720 characters long, 20 of prose and 700 times z, so it exceeds the 600 that the
  // error message keeps.
  const std::string prose = "I would rather not. " + std::string(700, 'z');
  model_.answer_outline({prose});
  ASSERT_NO_FATAL_FAILURE(start_with_workspace());
  const std::string request = generate();
  const Json error = next_event("podcast:error");
  ASSERT_FALSE(error.is_null());
  const std::string text = error["payload"]["error"];
  EXPECT_EQ(error["payload"]["kind"], "other");
  // Only the fixed start is pinned; the parser's own wording after "json: " may vary.
  EXPECT_TRUE(text.starts_with("could not parse outline JSON from the model: json: ")) << text;
  // The cut keeps the first 600 characters, the 20 of prose and 580 times z, followed by an
  // ellipsis that marks the missing rest.
  EXPECT_TRUE(text.ends_with("\n\nRaw output (truncated):\n" + prose.substr(0, 600) + "\u2026")) << text;
  EXPECT_EQ(host_->finish(), 0);
}

// Takes 13 seconds of wall time: the announcement is driven by the real clock here.
TEST_F(PodcastHostTest, ADialogueHeldPastTwelveSecondsIsAnnouncedOnce) {
  model_.answer_outline({good_outline()});
  // The delay of 13,000 ms is one second past the twelve-second mark, and the reply is delivered
  // afterwards, so the generation still completes.
  model_.answer_dialogue({good_dialogue("Slow"), false, std::chrono::milliseconds(13'000)});
  ASSERT_NO_FATAL_FAILURE(start_with_workspace());
  const std::string request = generate();
  ASSERT_FALSE(next_event("podcast:complete").is_null());
  // Comparing the full list shows that "dialogue" comes exactly once, between "outline" and
  // "saving", and that the slow reply causes no error.
  EXPECT_EQ(phases(request), (std::vector<std::string>{"preparing", "outline", "dialogue", "saving", "done",
                                                       "podcast:complete"}));
  EXPECT_EQ(host_->finish(), 0);
}

}  // namespace
}  // namespace tovik
