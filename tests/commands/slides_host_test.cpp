// The deck store and theme commands through the real veldaquist-host: save, get, history and restore of
// a full deck, refusals that leave the slides folder untouched, concurrent saves, a broken index, deletion,
// and the theme list, save and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "support/deck_fixture.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Every file below `root` with its bytes, and every folder (as an empty entry ending in "/").
std::map<std::string, std::string> tree(const fs::path& root) {
  // Folders are entries too, so comparing two of these maps also catches an empty folder left
  // behind, which a comparison of file contents alone would miss.
  return files_below(root, FolderEntries::files_and_folders);
}

// Each test gets its own home folder, its own host process and one workspace, so nothing stored by
// one test can be seen by another. The helpers return the whole reply, with "ok" and either
// "result" or "error", and leave judging it to the test.
class SlidesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_doc("notes.md", "# Notes\nThe quarter went well.\n");
    Settings settings = settings_default();
    settings.onboarded = true;
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test ever dereferences a
    // null host_.
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(
        create_host_workspace(*host_, "Decks", home_.docs(), {{"retrieval_mode", "full_context"}}, ws_));
    // Can only be worked out now, because create_host_workspace is what fills ws_. The path is
    // only named here; the folder is left for the host to create.
    slides_ = ws_.data_dir / "slides";
  }

  fs::path config() const { return home_.config(); }
  // For commands that take a record. Those without one are sent with host_->call and an empty
  // object, and the batches for call_all put the record under an "args" key themselves.
  Json call(std::string_view cmd, Json args) { return call_with_args(*host_, cmd, std::move(args)); }
  // Leaves out take_snapshot, which has the host snapshot the state being replaced. Tests that
  // want no snapshot spell out the call with take_snapshot false.
  Json save(const Json& deck) { return call("slides_save", {{"workspace_id", ws_.id}, {"deck", deck}}); }
  Json deck_args(const std::string& id) const { return Json{{"workspace_id", ws_.id}, {"id", id}}; }
  // Keeps the order of the reply, so callers can check which deck comes first. The check inside is
  // an EXPECT because the ASSERT macros only work in functions that return void.
  std::vector<std::string> listed_ids() {
    Json listed = call("slides_list", {{"workspace_id", ws_.id}});
    EXPECT_EQ(listed["ok"], true) << to_json_text(listed);
    std::vector<std::string> ids;
    for (const Json& s : listed["result"]) ids.push_back(s["id"]);
    return ids;
  }

  HostHome home_;
  fs::path slides_;
  HostWorkspace ws_;
  std::unique_ptr<HostProcess> host_;  // after the home: the host ends before its folder goes
};

// Follows one deck through its whole life: each step builds its expected value from the reply
// before it, so the steps can't be reordered.
TEST_F(SlidesHostTest, SaveGetHistoryAndRestoreAFullDeck) {
  // An empty workspace_id is filled from the record; version goes back to 1; created_at is kept.
  Json deck = fake::full_deck_json("q3", "");
  Json saved = save(deck);
  ASSERT_EQ(saved["ok"], true) << to_json_text(saved);
  // A reference into `saved`, so that reply must not be reassigned while the summary is still
  // being read.
  const Json& summary = saved["result"];
  const std::int64_t first_saved_at = summary["updated_at"];
  // Compared as text rather than field by field, so an extra field or a changed field order fails
  // as well.
  EXPECT_EQ(to_json_text(summary), R"({"id":"q3","workspace_id":")" + ws_.id +
                                       R"(","title":"Quarterly review","description":"How the quarter went",)"
                                       R"("theme_id":"editorial","slide_count":12,"draft":true,)"
                                       R"("created_at":1700000000000,"updated_at":)" +
                                       std::to_string(first_saved_at) + "}");
  // created_at is 1700000000000, so a stamp merely copied from it would fail here; the save has to
  // put in a time of its own.
  EXPECT_GT(first_saved_at, 1700000001000);

  // The expected stored form starts from the deck that was sent, so any other field the store
  // dropped or altered shows up as a difference. The save time can't be predicted and is taken
  // from the summary.
  Json stamped = deck;
  stamped["workspace_id"] = ws_.id;
  stamped["version"] = 1;
  stamped["updated_at"] = first_saved_at;
  Json got = call("slides_get", deck_args("q3"));
  ASSERT_EQ(got["ok"], true) << to_json_text(got);
  EXPECT_EQ(got["result"], stamped) << to_json_text(got["result"]);
  EXPECT_FALSE(fs::exists(slides_ / "history" / "q3")) << "a first save has nothing to snapshot";

  // A second save snapshots the first state under its updated_at.
  Json changed = stamped;
  changed["title"] = "Quarterly review, revised";
  // Dropping one of the 12 slides makes the two states differ in slide count as well as in title:
  // the live deck must report 11 while its snapshot still reports 12.
  changed["slides"].erase(changed["slides"].size() - 1);
  Json second = save(changed);
  ASSERT_EQ(second["ok"], true) << to_json_text(second);
  EXPECT_EQ(second["result"]["slide_count"], 11);
  Json history = call("slides_history_list", deck_args("q3"));
  ASSERT_EQ(history["ok"], true) << to_json_text(history);
  EXPECT_EQ(to_json_text(history["result"]), R"([{"version":)" + std::to_string(first_saved_at) +
                                                 R"(,"title":"Quarterly review","slide_count":12}])");

  // Restoring brings the first state back, stamped with the restore time, and snapshots the second.
  Json restored =
      call("slides_history_restore", {{"workspace_id", ws_.id}, {"id", "q3"}, {"version", first_saved_at}});
  ASSERT_EQ(restored["ok"], true) << to_json_text(restored);
  Json expected = stamped;
  // Only the restore time is taken from the reply. Everything else, created_at included, must
  // equal the first state.
  expected["updated_at"] = restored["result"]["updated_at"];
  EXPECT_EQ(restored["result"], expected);
  // Equal stamps are accepted; the check only asks that a restore doesn't date the deck earlier
  // than the save it replaces.
  EXPECT_GE(restored["result"]["updated_at"].get<std::int64_t>(),
            second["result"]["updated_at"].get<std::int64_t>());
  EXPECT_EQ(call("slides_get", deck_args("q3"))["result"], expected);
  history = call("slides_history_list", deck_args("q3"));
  // The history is newest first: entry 0 is the revised deck that the restore replaced, entry 1
  // the first state, whose snapshot is still there after being restored.
  ASSERT_EQ(history["result"].size(), 2u) << to_json_text(history);
  EXPECT_EQ(history["result"][0]["title"], "Quarterly review, revised");
  EXPECT_EQ(history["result"][1]["version"], first_saved_at);

  Json missing = call("slides_history_restore", {{"workspace_id", ws_.id}, {"id", "q3"}, {"version", 5}});
  EXPECT_EQ(to_json_text(missing["error"]),
            R"({"kind":"other","message":"snapshot not found: deck=q3 version=5"})");
  // Two saves, a restore and a refused restore still leave a single index entry for the deck.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"q3"});
}

// Gives every revision its own title, so the history shows exactly which states were kept and not
// just how many. The settings are left as the fixture made them.
TEST_F(SlidesHostTest, HistoryKeepsTheTwentyNewestSnapshots) {
  Json deck = fake::minimal_deck_json("d", ws_.id, 2);
  for (int rev = 0; rev < 23; ++rev) {
    deck["title"] = "Rev " + std::to_string(rev);
    ASSERT_EQ(save(deck)["ok"], true) << rev;
  }
  // 22 earlier states were snapshotted; the two oldest are pruned.
  Json history = call("slides_history_list", deck_args("d"));
  ASSERT_EQ(history["ok"], true) << to_json_text(history);
  ASSERT_EQ(history["result"].size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    // The live deck is Rev 22 and isn't in its own history. Entry 0 is Rev 21 and entry 19 is Rev
    // 2, so Rev 0 and Rev 1 are the two that went.
    EXPECT_EQ(history["result"][i]["title"], "Rev " + std::to_string(21 - i)) << i;
  }
  // Counted on disk as well, because a list that merely cut its answer at 20 would pass the check
  // above while old files piled up.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(slides_ / "history" / "d"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 20u);

  // Without a snapshot the history is left alone.
  const auto before = tree(slides_ / "history");
  deck["title"] = "No snapshot";
  ASSERT_EQ(call("slides_save", {{"workspace_id", ws_.id}, {"deck", deck}, {"take_snapshot", false}})["ok"],
            true);
  // Only the history folder is compared, since the save does rewrite the deck itself, as the next
  // check shows.
  EXPECT_EQ(tree(slides_ / "history"), before);
  EXPECT_EQ(call("slides_get", deck_args("d"))["result"]["title"], "No snapshot");
}

// "History snapshots to keep" reaches the store through the save and restore commands, read at each call.
TEST_F(SlidesHostTest, HistoryKeepsAsManySnapshotsAsTheSettingSays) {
  // A failed ASSERT in here leaves only the lambda; the test goes on with the old limit, and the
  // counts further down then fail too.
  auto keep = [&](int n) {
    Json updated = call("update_settings", {{"patch", {{"slides", {{"keep_history_versions", n}}}}}});
    ASSERT_EQ(updated["ok"], true) << to_json_text(updated);
  };
  // Newest first, as the host lists them.
  auto titles = [&]() {
    Json history = call("slides_history_list", deck_args("d"));
    EXPECT_EQ(history["ok"], true) << to_json_text(history);
    std::vector<std::string> out;
    for (const Json& e : history["result"]) out.push_back(e["title"]);
    return out;
  };
  // Set before the deck exists, so the limit of three holds from its first save on.
  keep(3);
  Json deck = fake::minimal_deck_json("d", ws_.id, 2);
  deck["title"] = "Generated";
  ASSERT_EQ(call("slides_save", {{"workspace_id", ws_.id}, {"deck", deck}, {"take_snapshot", false}})["ok"],
            true);
  // Each save snapshots the state before it: Rev 1 stores "Generated", Rev 2 stores Rev 1, and so
  // on. Rev 4 stores Rev 3 as the fourth snapshot, which pushes "Generated" out.
  for (int rev = 1; rev <= 4; ++rev) {
    deck["title"] = "Rev " + std::to_string(rev);
    ASSERT_EQ(save(deck)["ok"], true) << rev;
  }
  // The fourth save snapshotted a fourth state and left three.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Rev 3", "Rev 2", "Rev 1"}));

  Json history = call("slides_history_list", deck_args("d"));
  // Entry 2 is the last of three, so this is the version of Rev 1.
  const std::int64_t oldest = history["result"][2]["version"];
  Json restored =
      call("slides_history_restore", {{"workspace_id", ws_.id}, {"id", "d"}, {"version", oldest}});
  ASSERT_EQ(restored["ok"], true) << to_json_text(restored);
  // The restore snapshots Rev 4, which makes four again, so the oldest is pruned: the very Rev 1
  // being restored. The restore still succeeds, so the store must not depend on that file after
  // pruning.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Rev 4", "Rev 3", "Rev 2"}));

  // Raised while the same host keeps running. The live deck is now the restored Rev 1, so the save
  // of Rev 5 snapshots that one, and the save of Rev 15 snapshots Rev 14. The three old snapshots
  // and eleven new ones make 14, cut to the ten newest.
  keep(10);
  for (int rev = 5; rev <= 15; ++rev) {
    deck["title"] = "Rev " + std::to_string(rev);
    ASSERT_EQ(save(deck)["ok"], true) << rev;
  }
  EXPECT_EQ(titles().size(), 10u);
  EXPECT_EQ(titles().front(), "Rev 14");
}

// Takes one picture of the folder and compares it after every call, so the first call that changes
// anything fails under its own trace label.
TEST_F(SlidesHostTest, RefusalsLeaveTheSlidesFolderByteForByte) {
  ASSERT_EQ(save(fake::minimal_deck_json("kept", ws_.id, 2))["ok"], true);
  // Saving the same id again puts a snapshot into the folder, so the comparisons below cover the
  // history as well as the deck and the index.
  ASSERT_EQ(save(fake::minimal_deck_json("kept", ws_.id, 3))["ok"], true);
  const auto before = tree(slides_);
  // Makes sure the picture isn't empty; two empty maps would compare equal and prove nothing.
  ASSERT_TRUE(before.count("index.json"));

  // One table holds two kinds of expectation: a full error object compared as text, or the bare
  // word invalid_path, where only the kind is checked and the message is left open.
  struct Case {
    std::string label;
    std::string cmd;
    Json args;
    std::string error;  // the {kind, message} object, compact
  };
  std::vector<Case> cases = {
      {"41 slides", "slides_save",
       Json{{"workspace_id", ws_.id}, {"deck", fake::minimal_deck_json("big", ws_.id, 41)}},
       R"({"kind":"other","message":"invalid slide deck: deck exceeds hard slide cap"})"},
      {"unknown workspace", "slides_get", Json{{"workspace_id", "nope"}, {"id", "kept"}},
       R"({"kind":"workspace_not_found","message":"workspace not found: nope"})"},
      {"unknown deck", "slides_get", deck_args("gone"),
       R"({"kind":"other","message":"slide deck not found: gone"})"},
  };
  // "index" would land on the store's own index.json, and "INDEX" does too where file names ignore
  // case. "../x" leads out of the folder. The explicit length 3 is needed for the last id, as a
  // string built from the literal alone would end at the NUL and be a plain "a".
  for (const std::string& id : std::vector<std::string>{"index", "INDEX", "../x", std::string("a\0b", 3)}) {
    // Shown as JSON text, which escapes the NUL, so it can't garble the labels.
    const std::string shown = to_json_text(Json(id));
    cases.push_back({"save " + shown, "slides_save",
                     Json{{"workspace_id", ws_.id}, {"deck", fake::minimal_deck_json(id, ws_.id)}},
                     "invalid_path"});
    cases.push_back({"get " + shown, "slides_get", deck_args(id), "invalid_path"});
    cases.push_back({"history " + shown, "slides_history_list", deck_args(id), "invalid_path"});
    cases.push_back({"restore " + shown, "slides_history_restore",
                     Json{{"workspace_id", ws_.id}, {"id", id}, {"version", 1}}, "invalid_path"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json reply = call(c.cmd, c.args);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    if (c.error == "invalid_path") {
      EXPECT_EQ(reply["error"]["kind"], "invalid_path") << to_json_text(reply);
    } else {
      EXPECT_EQ(to_json_text(reply["error"]), c.error);
    }
    EXPECT_EQ(tree(slides_), before);
  }

  // Records are read strictly: the bridge refuses them with its own text before anything runs.
  struct Bad {
    std::string cmd;
    Json args;
    std::string names;
  };
  // A misnamed key, an explicit null for a field that may be left out, a fraction, and a number
  // sent as text. None of them is converted or replaced by a default.
  const Bad bad[] = {
      {"slides_get", Json{{"workspace_id", ws_.id}, {"deck_id", "kept"}}, "missing field `id`"},
      {"slides_save",
       Json{{"workspace_id", ws_.id},
            {"deck", fake::minimal_deck_json("kept", ws_.id)},
            {"take_snapshot", nullptr}},
       "take_snapshot"},
      {"slides_history_restore", Json{{"workspace_id", ws_.id}, {"id", "kept"}, {"version", 1.5}}, ""},
      {"slides_history_restore", Json{{"workspace_id", ws_.id}, {"id", "kept"}, {"version", "1"}}, ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.cmd + " " + to_json_text(b.args));
    Json reply = call(b.cmd, b.args);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    // This is what tells the two refusals apart: the bridge answers with a plain string, a command
    // that ran answers with an object holding kind and message.
    ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
    EXPECT_NE(reply["error"].get<std::string>().find(b.names), std::string::npos) << to_json_text(reply);
    EXPECT_EQ(tree(slides_), before);
  }

  // An id that is no plain file name names no file for deletion: nothing is removed.
  for (const std::string& id :
       std::vector<std::string>{"index", "Index", "../x", "..\\..\\x", std::string("a\0b", 3)}) {
    SCOPED_TRACE(to_json_text(Json(id)));
    Json reply = call("slides_delete", deck_args(id));
    // Unlike save, get, history and restore, which refuse these ids, deletion answers ok. The
    // reply therefore proves nothing, and the comparison that follows is the real check.
    EXPECT_EQ(reply["ok"], true) << to_json_text(reply);
    EXPECT_EQ(tree(slides_), before);
  }
}

// The three parts build on each other: the sixteen decks saved at once are what the broken index
// must still show, and deck-3, saved again to repair it, is the one deleted at the end.
TEST_F(SlidesHostTest, ConcurrentSavesBrokenIndexAndDeletion) {
  std::vector<std::pair<std::string, Json>> calls;
  std::set<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    const std::string id = "deck-" + std::to_string(i);
    ids.insert(id);
    // call_all takes the arguments as they go to the host, so the record is wrapped in "args" by
    // hand here.
    calls.push_back(
        {"slides_save",
         Json{{"args", {{"workspace_id", ws_.id}, {"deck", fake::minimal_deck_json(id, ws_.id, 3)}}}}});
  }
  // The ids differ, but all sixteen saves have to add an entry to the same index. If two of them
  // read and rewrote it without waiting for each other, one entry would be lost.
  for (const Json& reply : host_->call_all(calls)) EXPECT_EQ(reply["ok"], true) << to_json_text(reply);
  auto listed = listed_ids();
  // The size is checked apart from the set, because a set would hide a deck listed twice.
  EXPECT_EQ(listed.size(), 16u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), ids);

  // A broken index hides no deck; it is kept aside as index.json.bad at the next write.
  std::ofstream(slides_ / "index.json", std::ios::trunc) << "{";
  // Compared as a set: with the index broken, only the presence of each deck is asked for, not the
  // order.
  listed = listed_ids();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), ids);
  Json deck = fake::minimal_deck_json("deck-3", ws_.id, 2);
  deck["title"] = "Deck three, again";
  ASSERT_EQ(save(deck)["ok"], true);
  EXPECT_EQ(read_text(slides_ / "index.json.bad"), "{");
  listed = listed_ids();
  // All sixteen are back, not just the deck that was saved, so the write that replaced the broken
  // index must have taken in the other decks too.
  ASSERT_EQ(listed.size(), 16u);
  // The deck saved last is listed first.
  EXPECT_EQ(listed.front(), "deck-3");
  // The save replaced an earlier deck-3, and its snapshot is taken even though the index was
  // broken at the time.
  EXPECT_TRUE(fs::is_directory(slides_ / "history" / "deck-3"));

  // Deleting removes the file, the history and the index entry; a second deletion is no error.
  for (int round = 0; round < 2; ++round) {
    // The second round finds nothing left to remove and must give the same reply and the same
    // state as the first.
    SCOPED_TRACE(round);
    Json deleted = call("slides_delete", deck_args("deck-3"));
    ASSERT_EQ(deleted["ok"], true) << to_json_text(deleted);
    EXPECT_TRUE(deleted["result"].is_null());
    EXPECT_FALSE(fs::exists(slides_ / "deck-3.json"));
    EXPECT_FALSE(fs::exists(slides_ / "history" / "deck-3"));
    listed = listed_ids();
    // Fifteen in both rounds: only deck-3 goes, and repeating the deletion takes no neighbour with
    // it.
    EXPECT_EQ(listed.size(), 15u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "deck-3"), 0);
  }
  EXPECT_EQ(to_json_text(call("slides_get", deck_args("deck-3"))["error"]),
            R"({"kind":"other","message":"slide deck not found: deck-3"})");
}

// A restore writes only the deck it was asked for, and only versions the history lists: refusals leave
// every deck, the index and the history byte for byte.
TEST_F(SlidesHostTest, RestoreRefusesSnapshotsOfOtherDecksAndNamesTheListDoesNotShow) {
  // "kept" is saved once and so has no snapshots of its own. "other" is a live deck that a
  // careless restore could overwrite.
  ASSERT_EQ(save(fake::minimal_deck_json("kept", ws_.id, 2))["ok"], true);
  ASSERT_EQ(save(fake::minimal_deck_json("other", ws_.id, 3))["ok"], true);
  const fs::path history = slides_ / "history" / "kept";
  // The first save created no history folder, so the test makes it before planting files.
  fs::create_directories(history);
  // Writes a snapshot behind the host's back. The stream is a temporary, closed at the end of the
  // statement, so the bytes are on disk before the next call reads them.
  const auto put = [&](const std::string& name, const Json& deck) {
    std::ofstream(history / name, std::ios::binary) << to_json_text(deck);
  };
  // 70 holds a deck that exists and 71 one that doesn't, so a restore going by the id inside the
  // file would overwrite the first or create the second. "+5" and "05" hold the right deck, but
  // under names that only a lenient number parser would read as 5.
  put("70.json", fake::minimal_deck_json("other", ws_.id, 5));
  put("71.json", fake::minimal_deck_json("gone", ws_.id, 5));
  put("+5.json", fake::minimal_deck_json("kept", ws_.id, 5));
  put("05.json", fake::minimal_deck_json("kept", ws_.id, 5));
  const auto before = tree(slides_);

  Json listed = call("slides_history_list", deck_args("kept"));
  ASSERT_EQ(listed["ok"], true) << to_json_text(listed);
  std::set<std::int64_t> versions;
  for (const Json& entry : listed["result"]) versions.insert(entry["version"].get<std::int64_t>());
  // The list goes by file name and still shows 70 and 71; it's the restore that looks at which
  // deck a snapshot holds.
  EXPECT_EQ(versions, (std::set<std::int64_t>{70, 71}));

  struct Case {
    std::int64_t version;
    std::string message;
  };
  // Version 5 must be reported as not found although two files could be read as that number, since
  // the list shows neither.
  const Case cases[] = {
      {70, "snapshot holds another deck: deck=kept version=70 holds=other"},
      {71, "snapshot holds another deck: deck=kept version=71 holds=gone"},
      {5, "snapshot not found: deck=kept version=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Json reply =
        call("slides_history_restore", {{"workspace_id", ws_.id}, {"id", "kept"}, {"version", c.version}});
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    EXPECT_EQ(reply["error"]["kind"], "other");
    EXPECT_EQ(reply["error"]["message"], c.message);
    EXPECT_EQ(tree(slides_), before);
  }
}

// Deletion finds a custom theme by the id its file holds, as the list does; what the list shows as a
// custom theme can be deleted, and a successful delete means the list no longer shows it.
TEST_F(SlidesHostTest, DeletingAThemeRemovesTheFileThatHoldsIt) {
  // Built-in themes serve as templates, so the planted files are complete themes that differ only
  // where the test needs it.
  Json builtins = host_->call("slides_list_themes", Json::object());
  ASSERT_EQ(builtins["ok"], true) << to_json_text(builtins);
  // Stored below as x.json while holding the id "y", so a deletion that looked for y.json would
  // miss it.
  Json y = builtins["result"][0];
  y["id"] = "y";
  y["built_in"] = false;
  // Keeps the id "minimal-dark", so a.json takes the place of the built-in theme in the list. The
  // altered background tells the two apart at the end.
  Json dark = builtins["result"][1];
  dark["palette"]["bg"] = "#000001";
  dark["built_in"] = false;
  fs::create_directories(config() / "slide_themes");
  std::ofstream(config() / "slide_themes" / "x.json", std::ios::binary) << to_json_text(y);
  std::ofstream(config() / "slide_themes" / "a.json", std::ios::binary) << to_json_text(dark);
  // Gives a copy of the theme, or null when the id isn't listed, so it can outlive the reply it
  // was found in.
  const auto listed = [&](const std::string& id) {
    const Json reply = host_->call("slides_list_themes", Json::object());
    for (const Json& t : reply["result"]) {
      if (t["id"] == id) return t;
    }
    return Json();
  };
  ASSERT_EQ(listed("y")["built_in"], false);
  ASSERT_EQ(listed("minimal-dark")["built_in"], false);

  struct Case {
    std::string id;
    std::string error;  // empty: succeeds
    std::string file;   // the file that must be gone afterwards
  };
  // The order matters. The first deletion of "minimal-dark" removes the custom file that covers
  // it; by the second, the same id means the built-in theme and is refused.
  const Case cases[] = {
      {"y", "", "x.json"},
      {"minimal-dark", "", "a.json"},
      {"minimal-dark", "cannot delete built-in theme 'minimal-dark'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.error);
    Json reply = call("slides_delete_theme", {{"id", c.id}});
    if (c.error.empty()) {
      ASSERT_EQ(reply["ok"], true) << to_json_text(reply);
      EXPECT_FALSE(fs::exists(config() / "slide_themes" / c.file));
    } else {
      ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
      EXPECT_EQ(reply["error"]["message"], c.error);
    }
    const Json now = listed(c.id);
    // "y" must be gone altogether, while "minimal-dark" is back as built-in. The null test comes
    // first so that a null value is never indexed.
    EXPECT_TRUE(now.is_null() || now["built_in"] == true) << to_json_text(now);
  }
  // The background is the original one again, so the built-in theme itself was only covered and
  // never changed.
  EXPECT_EQ(listed("minimal-dark")["palette"]["bg"], builtins["result"][1]["palette"]["bg"]);
}

// Starts with no custom themes, so the counts can be followed: eight built-in, nine after the
// save, nine after the refusals, eight after the deletion.
TEST_F(SlidesHostTest, ThemesListSaveAndDelete) {
  Json themes = host_->call("slides_list_themes", Json::object());
  ASSERT_EQ(themes["ok"], true) << to_json_text(themes);
  std::vector<std::string> names;
  for (const Json& t : themes["result"]) {
    names.push_back(t["id"]);
    EXPECT_EQ(t["built_in"], true);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"minimal-light", "minimal-dark", "editorial", "corporate-blue",
                                             "vibrant-pitch", "academic", "warm-story", "cyber"}));

  Json theme = themes["result"][0];
  theme["id"] = "mine";
  theme["palette"]["bg"] = "#ffffff";
  // On white, #777777 gives a contrast of 4.48 and #767676, one step darker, about 4.54. The pair
  // pins the limit of 4.5 from both sides.
  theme["palette"]["fg"] = "#777777";
  Json refused = call("slides_save_theme", {{"theme", theme}});
  // The raw string needs the delimiter x because the message ends in a parenthesis followed by a
  // quote, which would close a plain one early.
  EXPECT_EQ(
      to_json_text(refused["error"]),
      R"x({"kind":"other","message":"invalid theme: palette.bg vs palette.fg contrast ratio 4.48 is below WCAG AA (4.5)"})x");
  EXPECT_FALSE(fs::exists(config() / "slide_themes" / "mine.json"));

  theme["palette"]["fg"] = "#767676";
  Json saved = call("slides_save_theme", {{"theme", theme}});
  ASSERT_EQ(saved["ok"], true) << to_json_text(saved);
  // The theme was copied from a built-in one and still says built_in true; the store has to set it
  // to false whatever the caller sent.
  Json expected = theme;
  expected["built_in"] = false;
  EXPECT_EQ(saved["result"], expected);
  EXPECT_TRUE(fs::exists(config() / "slide_themes" / "mine.json"));
  themes = host_->call("slides_list_themes", Json::object());
  ASSERT_EQ(themes["result"].size(), 9u);
  // Custom themes come after the eight built-in ones, so the new one is at index 8.
  EXPECT_EQ(themes["result"][8], expected);

  struct Case {
    std::string cmd;
    Json args;
    std::string message;
  };
  // Taken from the theme that was just accepted, so its colours pass and only the id is left to
  // object to.
  Json clash = theme;
  clash["id"] = "minimal-light";
  const Case refusals[] = {
      {"slides_delete_theme", Json{{"id", "cyber"}}, "cannot delete built-in theme 'cyber'"},
      {"slides_delete_theme", Json{{"id", "../config"}},
       "custom theme id must be ascii alphanumeric / dash / underscore"},
      {"slides_delete_theme", Json{{"id", ""}}, "custom theme id is empty"},
      // Whether the clash carries the "invalid theme: " prefix is told two ways; only the clash is checked.
      {"slides_save_theme", Json{{"theme", clash}},
       "id 'minimal-light' clashes with a built-in theme; pick another id"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.cmd + " " + to_json_text(c.args));
    Json reply = call(c.cmd, c.args);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    EXPECT_EQ(reply["error"]["kind"], "other");
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().ends_with(c.message)) << to_json_text(reply);
  }
  // Still nine: the refused calls removed no theme and added none.
  EXPECT_EQ(host_->call("slides_list_themes", Json::object())["result"].size(), 9u);

  // As with decks, deleting a custom theme that is already gone answers ok.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Json deleted = call("slides_delete_theme", {{"id", "mine"}});
    ASSERT_EQ(deleted["ok"], true) << to_json_text(deleted);
    EXPECT_TRUE(deleted["result"].is_null());
  }
  EXPECT_FALSE(fs::exists(config() / "slide_themes" / "mine.json"));
  EXPECT_EQ(host_->call("slides_list_themes", Json::object())["result"].size(), 8u);
}

// A hundred saves of one theme at once, each answered by its own worker: all answer ok and leave one whole
// theme file, which the list shows.
TEST_F(SlidesHostTest, AHundredParallelSavesOfOneThemeAllSucceed) {
  Json theme = host_->call("slides_list_themes", Json::object())["result"][0];
  // One id for all hundred saves, so they all compete for the same burst.json.
  theme["id"] = "burst";
  std::vector<std::pair<std::string, Json>> calls;
  for (int i = 0; i < 100; ++i) {
    // Each save carries a different text, and its length varies too, as in "version 7" and
    // "version 42", so a file mixed from two writes is unlikely to parse.
    theme["description"] = "version " + std::to_string(i);
    calls.emplace_back("slides_save_theme", Json{{"args", {{"theme", theme}}}});
  }
  const std::vector<Json> replies = host_->call_all(calls);
  for (std::size_t i = 0; i < replies.size(); ++i)
    EXPECT_EQ(replies[i]["ok"], true) << i << to_json_text(replies[i]);
  const std::map<std::string, std::string> files = files_below(config() / "slide_themes");
  // Exactly one file, so no temporary or half-written file from any of the hundred saves is left
  // beside it.
  ASSERT_EQ(files.size(), 1u);
  auto stored = parse_json_strict(files.at("burst.json"));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // Which save comes last isn't fixed, so only the start of the text is checked.
  EXPECT_TRUE((*stored)["description"].get<std::string>().starts_with("version "));
  const Json listed = host_->call("slides_list_themes", Json::object());
  ASSERT_EQ(listed["result"].size(), 9u);
  EXPECT_EQ(listed["result"][8]["id"], "burst");
}

// Values a user could not have meant are refused through the host with a clear error and nothing stored:
// a theme or workspace name of 10 MB or with a NUL; a deck naming another workspace is stored as this one's.
TEST_F(SlidesHostTest, ValuesAreCheckedBeforeTheyAreStored) {
  // Everything but the name comes from a valid built-in theme, so the name is the only reason for
  // a refusal.
  Json theme = host_->call("slides_list_themes", Json::object())["result"][0];
  theme["id"] = "named";
  const std::string ten_mb(10 * 1024 * 1024, 'n');
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  Json long_theme = theme;
  long_theme["name"] = ten_mb;
  Json nul_theme = theme;
  nul_theme["name"] = std::string("a\0b", 3);
  // A folder that does exist, so the workspace calls can't fail over their sources instead of
  // their names.
  const Json sources = Json::array({Json{{"kind", "folder"}, {"path", home_.docs().string()}}});
  const Case cases[] = {
      {"slides_save_theme", Json{{"theme", long_theme}},
       R"({"kind":"other","message":"invalid theme: name must be at most 100 characters"})"},
      {"slides_save_theme", Json{{"theme", nul_theme}},
       R"({"kind":"other","message":"invalid theme: name must not contain control characters"})"},
      {"create_workspace", Json{{"name", ten_mb}, {"sources", sources}, {"retrieval_mode", "full_context"}},
       R"({"kind":"invalid_path","message":"invalid path: name must be at most 100 characters"})"},
      {"create_workspace",
       Json{{"name", std::string("W\0", 2)}, {"sources", sources}, {"retrieval_mode", "full_context"}},
       R"({"kind":"invalid_path","message":"invalid path: name must not contain control characters"})"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, because the arguments can hold a name of 10 MB that would flood the
    // output of a failed check.
    SCOPED_TRACE(c.cmd + " " + to_json_text(c.args).substr(0, 80));
    const Json reply = call(c.cmd, c.args);
    ASSERT_EQ(reply["ok"], false);
    EXPECT_EQ(to_json_text(reply["error"]), c.error);
  }
  // No theme was saved before in this test, so a refused one must not even create the folder.
  EXPECT_FALSE(fs::exists(config() / "slide_themes"));
  // The one workspace is the fixture's own; neither refused call left a second.
  EXPECT_EQ(host_->call("list_workspaces", Json::object())["result"].size(), 1u);

  Json deck = fake::minimal_deck_json("d1", "another-workspace");
  ASSERT_EQ(save(deck)["ok"], true);
  // Read from the file itself, so the check covers what was stored and not just what a reply says.
  auto stored = parse_json_strict(read_text(slides_ / "d1.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["workspace_id"], ws_.id);
}

}  // namespace
}  // namespace tovik
