// The deck store on real files in a per-test folder: saving with snapshots and pruning, the index and
// its rebuilding, refusals that leave the tree untouched, and concurrent saves.
#include "slides/store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/fs.hpp"
#include "slides/deck_paths.hpp"
#include "support/deck_fixture.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Runs the deck store on real files and compares what it returns with what it left on disk. A deck
// lives in slides/{id}.json, its summary in slides/index.json, and the copies it replaced in
// slides/history/{id}/{version}.json, where the version normally comes from the replaced copy's
// updated_at. Tests therefore pick updated_at values on purpose: they decide snapshot names and
// the order of a rebuilt index. The helpers plant damaged files, list the history and record the
// whole folder, so that a refused save can be shown to have changed nothing.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running at once, and the test name separates the
    // tests within one process.
    data_ = fs::temp_directory_path() / ("tovik-slides-store-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown could leave decks here that
    // would count as already stored.
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  // The default arguments give equal decks for equal ids, so a test can build the expected deck by
  // calling this again. The id is not checked here, which lets tests make decks that the store
  // must refuse.
  SlideDeck deck(const std::string& id, std::int64_t updated_at = 2000, std::size_t slides = 1) {
    auto read = deck_from_value(fake::minimal_deck_json(id, "w1", slides));
    EXPECT_TRUE(read.has_value());
    read->updated_at = updated_at;
    return *read;
  }
  // Every file under the data folder with its bytes.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      const std::string rel = fs::relative(entry.path(), data_).string();
      // Folders get a marker of their own, so even an empty folder left behind by a refused save
      // makes two recordings differ.
      out[rel] = entry.is_regular_file() ? read_file_bytes(entry.path()).value_or("?") : "<dir>";
    }
    return out;
  }
  // Keeps the order in which read_index returns the entries, because several tests check which
  // deck comes first. A failed read is reported as a test failure and gives an empty list.
  std::vector<std::string> index_ids() {
    auto index = read_index(data_);
    EXPECT_TRUE(index.has_value());
    std::vector<std::string> ids;
    for (const auto& s : index.value_or(std::vector<SlideDeckSummary>{})) ids.push_back(s.id);
    return ids;
  }
  std::vector<std::string> history_files(const std::string& id) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator is simply empty when the folder does not exist, so a deck
    // without history gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(data_ / "slides" / "history" / id, ec)) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified. Names are sorted as text, so 1000.json comes before
    // 999.json, and expected lists have to be in the same order.
    std::sort(names.begin(), names.end());
    return names;
  }
  void write(const fs::path& path, std::string_view text) {
    // Creating the parents lets a test plant a file in a folder that the store has not made yet.
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // by the very next call.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path data_;
};

TEST_F(StoreTest, FirstSaveWritesDeckAndIndexWithoutHistory) {
  auto summary = save_deck(data_, deck("d1"), true);
  ASSERT_TRUE(summary.has_value()) << app_error_fmt(summary.error());
  EXPECT_EQ(deck_summary_to_json(*summary),
            R"({"id":"d1","workspace_id":"w1","title":"Deck d1","description":"","theme_id":"minimal-light",)"
            R"("slide_count":1,"draft":false,"created_at":1000,"updated_at":2000})");
  // A snapshot was asked for, but there was no stored copy to take it from, so not even the
  // history folder is created.
  EXPECT_FALSE(fs::exists(data_ / "slides" / "history"));
  auto loaded = load_deck(data_, "d1");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, deck("d1"));
  EXPECT_EQ(index_ids(), std::vector<std::string>{"d1"});

  // The exact bytes matter here: two-space indentation, id and workspace_id first, an empty array
  // on one line, and no line break after the last brace.
  const std::string text = *read_file_bytes(data_ / "slides" / "d1.json");
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"d1\",\n  \"workspace_id\": \"w1\","));
  EXPECT_TRUE(text.ends_with("\n}"));
  EXPECT_NE(text.find("\"citations\": [],"), std::string::npos);
  EXPECT_TRUE(read_file_bytes(data_ / "slides" / "index.json")->starts_with("{\n  \"decks\": [\n    {\n"));
}

TEST_F(StoreTest, EmptyIndexFileIsThreeLines) {
  ASSERT_TRUE(write_index(data_, {}).has_value());
  EXPECT_EQ(*read_file_bytes(data_ / "slides" / "index.json"), "{\n  \"decks\": []\n}");
}

TEST_F(StoreTest, SecondSaveSnapshotsTheStoredCopyAndMovesToTheFront) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 5000), true).has_value());
  ASSERT_TRUE(save_deck(data_, deck("d2", 6000), true).has_value());
  SlideDeck changed = deck("d1", 7000);
  changed.title = "Changed";
  ASSERT_TRUE(save_deck(data_, changed, true).has_value());
  // The second save of d1 replaces its entry instead of adding another, and d1 now stands before
  // d2, which had been saved after it.
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"d1", "d2"}));
  // The snapshot is named 5000 after the copy being replaced, not 7000 after the deck being saved.
  // Its title below is the old one for the same reason.
  EXPECT_EQ(history_files("d1"), std::vector<std::string>{"5000.json"});
  auto snapshot = parse_deck_json(*read_file_bytes(data_ / "slides/history/d1/5000.json"));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->title, "Deck d1");
  EXPECT_EQ(load_deck(data_, "d1")->title, "Changed");
}

TEST_F(StoreTest, SnapshotVersionStepsPastTakenFiles) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 100), false).has_value());
  for (const char* taken : {"100.json", "101.json", "102.json"})
    write(data_ / "slides/history/d1" / taken, "x");
  // The stored copy has updated_at 100, so the snapshot would be 100.json. That name and the next
  // two are taken, which leads to 103.json. The new deck's 200 plays no part.
  ASSERT_TRUE(save_deck(data_, deck("d1", 200), true).has_value());
  EXPECT_EQ(history_files("d1"), (std::vector<std::string>{"100.json", "101.json", "102.json", "103.json"}));
}

TEST_F(StoreTest, StoredCopyWithoutPositiveTimeIsSnapshottedAtTheCurrentTime) {
  // Zero is stored as it is; it only becomes a problem when the next save needs a version for the
  // snapshot of this copy.
  ASSERT_TRUE(save_deck(data_, deck("d1", 0), false).has_value());
  ASSERT_TRUE(save_deck(data_, deck("d1", 10), true).has_value());
  const auto files = history_files("d1");
  ASSERT_EQ(files.size(), 1u);
  // The stored time is 0 and the new one is 10, so a version this large can only have come from
  // the clock.
  EXPECT_GT(*snapshot_version(files[0]), 1'600'000'000'000);
}

TEST_F(StoreTest, SnapshotNearTheLargestVersionDoesNotOverflow) {
  ASSERT_TRUE(save_deck(data_, deck("d1", INT64_MAX), false).has_value());
  // The name for the stored copy's version is already taken, and adding one to step past it would
  // overflow a signed 64-bit integer, which is undefined behaviour. The save must succeed without
  // making a second name.
  write(data_ / "slides/history/d1" / (std::to_string(INT64_MAX) + ".json"), "x");
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), true).has_value());
  EXPECT_EQ(history_files("d1"), std::vector<std::string>{std::to_string(INT64_MAX) + ".json"});
}

TEST_F(StoreTest, PruningKeepsTheTwentyHighestVersionsAndIgnoresOtherNames) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1000), false).has_value());
  const fs::path history = data_ / "slides/history/d1";
  for (int v = 1; v <= 19; ++v) write(history / (std::to_string(v) + ".json"), "x");
  // None of these names reads as a version: they have no number, an extension in capitals, a sign
  // without digits, or a fraction. They must neither count towards the limit nor be removed by
  // pruning.
  for (const char* other : {"notes.txt", "abc.json", "7.JSON", "+.json", "1.5.json"})
    write(history / other, "x");
  // A negative number is a valid version and sorts below the others, so this file is the first to
  // go.
  write(history / "-5.json", "x");
  // 20 snapshots now (-5 and 1..19); the save adds 1000 and prunes the lowest, -5.
  ASSERT_TRUE(save_deck(data_, deck("d1", 2000), true).has_value());
  const auto files = history_files("d1");
  EXPECT_EQ(std::count(files.begin(), files.end(), "-5.json"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "1000.json"), 1);
  for (const char* other : {"notes.txt", "abc.json", "7.JSON", "+.json", "1.5.json"}) {
    EXPECT_EQ(std::count(files.begin(), files.end(), other), 1) << other;
  }
  // What remains is 1 to 19 and 1000, which makes twenty snapshots, plus the five files with other
  // names.
  EXPECT_EQ(files.size(), 20u + 5u);
}

// The number of snapshots a save leaves follows the "History snapshots to keep" setting, held between 1
// and 50: ten snapshotting saves of a stored deck leave min(10, kept) of the newest states.
TEST_F(StoreTest, PruningKeepsAsManySnapshotsAsTheSettingSaysWithinItsBounds) {
  struct Case {
    std::uint64_t setting;
    std::size_t kept;
    int saves;
  };
  // A setting of 0 is raised to 1, while 51 and UINT32_MAX are lowered to 50. Each row makes at
  // least as many saves as it keeps, because the expected list below would otherwise start before
  // version 1000.
  const Case cases[] = {{3, 3, 4},    {3, 3, 10},   {10, 10, 12},         {0, 1, 3},   {1, 1, 3},
                        {50, 50, 55}, {51, 50, 55}, {UINT32_MAX, 50, 55}, {20, 20, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE("keep " + std::to_string(c.setting) + " over " + std::to_string(c.saves) + " saves");
    // Each row starts from an empty folder; snapshots of the previous row would otherwise be
    // counted and pruned with its own.
    fs::remove_all(data_);
    const std::size_t keep = kept_snapshots(c.setting);
    EXPECT_EQ(keep, c.kept);
    // This save only stores the state with time 1000, so that the first save in the loop has
    // something to snapshot.
    ASSERT_TRUE(save_deck(data_, deck("d1", 1000), false, keep).has_value());
    for (int i = 1; i <= c.saves; ++i) {
      ASSERT_TRUE(save_deck(data_, deck("d1", 1000 + i), true, keep).has_value());
    }
    // Snapshot i holds the state stored before save i, whose updated_at was 1000 + i - 1.
    std::vector<std::string> want;
    // Keeping 3 over 10 saves makes snapshots 1000 to 1009. The loop then runs from 1000 + 10 - 3
    // = 1007 up to 1009, the three newest.
    for (int v = 1000 + c.saves - static_cast<int>(c.kept); v < 1000 + c.saves; ++v)
      want.push_back(std::to_string(v) + ".json");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(history_files("d1"), want);
  }
}

TEST_F(StoreTest, SaveWithoutSnapshotLeavesHistoryAlone) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), false).has_value());
  // This save replaces a stored copy, which is when a snapshot would be taken, so the flag alone
  // accounts for the missing history.
  ASSERT_TRUE(save_deck(data_, deck("d1", 2), false).has_value());
  EXPECT_FALSE(fs::exists(data_ / "slides/history"));
}

TEST_F(StoreTest, RefusedSavesLeaveTheTreeByteForByte) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), true).has_value());
  // The second save creates a snapshot, so the recorded tree holds a deck, an index and a history
  // that a refused save could disturb.
  ASSERT_TRUE(save_deck(data_, deck("d1", 2), true).has_value());
  const auto before = tree();
  struct Case {
    const char* name;
    SlideDeck deck;
    ErrorKind kind;
  };
  // The id is that of a stored deck, so a snapshot or an index change made before the slide count
  // is checked would show up in the comparison.
  SlideDeck too_many = deck("d1", 3, 41);
  // The explicit length keeps the NUL inside the id. Built from the bare literal, the string would
  // end after the first letter and be an ordinary id.
  SlideDeck nul = deck(std::string("a\0b", 3));
  // A deck called index would take the place of slides/index.json. The spelling in capitals is
  // refused too, since it names the same file on a file system that ignores case.
  std::vector<Case> cases = {{"41 slides", too_many, ErrorKind::other},
                             {"index", deck("index"), ErrorKind::invalid_path},
                             {"INDEX", deck("INDEX"), ErrorKind::invalid_path},
                             {"../x", deck("../x"), ErrorKind::invalid_path},
                             {"NUL", nul, ErrorKind::invalid_path}};
  // JSON has no way to write infinity, so this deck fails with the json kind although its id and
  // slide count are fine. It also has a stored copy, which must not be snapshotted for a save that
  // fails.
  SlideDeck infinite = deck("d1", 4);
  infinite.slides[0].background =
      Background{BackgroundKind::solid, "#000", std::numeric_limits<float>::infinity()};
  cases.push_back({"non-finite alpha", infinite, ErrorKind::json});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_deck(data_, c.deck, true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), c.kind);
    EXPECT_EQ(tree(), before);
  }
  EXPECT_EQ(app_error_fmt(save_deck(data_, too_many, true).error()),
            "invalid slide deck: deck exceeds hard slide cap");
}

TEST_F(StoreTest, FailedDeckWriteKeepsTheOldFilesAndNoTemporary) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), true).has_value());
  // A folder with something in it where the deck file must go makes the write fail at the rename.
  fs::create_directories(data_ / "slides" / "d2.json" / "x");
  // Recorded after the blocking folder is made, so that the folder is part of the expected tree.
  const auto before = tree();
  auto saved = save_deck(data_, deck("d2", 2), true);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), ErrorKind::io);
  // Equal trees show three things at once: the temporary file is gone, the index has no entry for
  // d2, and the files of d1 are unchanged.
  EXPECT_EQ(tree(), before);
}

TEST_F(StoreTest, LoadReportsMissingAndUnreadableDecks) {
  auto missing = load_deck(data_, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(app_error_fmt(missing.error()), "slide deck not found: nope");
  // The file exists but holds half an object, so the failure is reported as json and not as a
  // missing deck.
  write(data_ / "slides" / "bad.json", "{");
  EXPECT_EQ(load_deck(data_, "bad").error().kind(), ErrorKind::json);
  // An id with a separator is refused as a path, which keeps it apart from an id that merely has
  // no file.
  EXPECT_EQ(load_deck(data_, "a/b").error().kind(), ErrorKind::invalid_path);
}

TEST_F(StoreTest, LoadRefusesADeckFileThatHoldsAnotherId) {
  ASSERT_TRUE(save_deck(data_, deck("d2"), false).has_value());
  // The content is a valid deck, but its id disagrees with the file name. If it were returned for
  // d1, saving it again would write to d2.json.
  write(data_ / "slides" / "d1.json", fake::minimal_deck_json("d2", "w1").dump());
  auto loaded = load_deck(data_, "d1");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(app_error_fmt(loaded.error()), "slide deck file holds another deck: d1 holds d2");
}

// A deck file that is not the deck (it does not parse, or holds another id) cannot be snapshotted; the
// next save keeps it as {id}.json.bad, with or without a snapshot asked for, and touches no other deck.
TEST_F(StoreTest, ADeckFileThatDoesNotReadIsKeptAsBadBeforeTheNextWrite) {
  ASSERT_TRUE(save_deck(data_, deck("d2", 100), false).has_value());
  const std::string d2 = *read_file_bytes(data_ / "slides" / "d2.json");
  struct Case {
    const char* what;
    std::string stored;
  };
  // The last row parses as a perfectly good deck, so only a comparison of its id with the file
  // name can reveal that it is not d1.
  const Case cases[] = {
      {"not JSON", "{ half a deck"},
      {"empty", ""},
      {"not a deck", R"({"decks":[]})"},
      {"another deck's id", fake::minimal_deck_json("d2", "w1").dump()},
  };
  for (bool snapshot : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (snapshot ? " with snapshot" : " without snapshot"));
      // The copy of the previous round is removed so that the one checked below was made by this
      // round's save.
      fs::remove(data_ / "slides" / "d1.json.bad");
      write(data_ / "slides" / "d1.json", c.stored);
      ASSERT_TRUE(save_deck(data_, deck("d1", 300), snapshot).has_value());
      EXPECT_EQ(*read_file_bytes(data_ / "slides" / "d1.json.bad"), c.stored);
      EXPECT_EQ(load_deck(data_, "d1")->updated_at, 300);
      // This holds in the rounds that ask for a snapshot as well: an unreadable file has no deck
      // state to keep as a version, so the .bad copy takes its place.
      EXPECT_FALSE(fs::exists(data_ / "slides" / "history" / "d1"));
      EXPECT_EQ(*read_file_bytes(data_ / "slides" / "d2.json"), d2);
    }
  }
  // A deck file that reads as the deck is replaced as usual, without a .bad copy.
  fs::remove(data_ / "slides" / "d1.json.bad");
  // By now d1.json holds the valid deck that the last round saved.
  ASSERT_TRUE(save_deck(data_, deck("d1", 400), false).has_value());
  EXPECT_FALSE(fs::exists(data_ / "slides" / "d1.json.bad"));
}

TEST_F(StoreTest, BrokenIndexIsRebuiltFromTheDeckFilesAndKept) {
  // The decks are saved in the order old, new, mid, which is not the order of their times. A
  // rebuilt index that followed the order of saving could not pass.
  ASSERT_TRUE(save_deck(data_, deck("old", 100), false).has_value());
  ASSERT_TRUE(save_deck(data_, deck("new", 300), false).has_value());
  ASSERT_TRUE(save_deck(data_, deck("mid", 200), false).has_value());
  // Neither of these files may get an entry: the first does not parse, and the second holds an id
  // other than its file name.
  write(data_ / "slides" / "junk.json", "not a deck");
  write(data_ / "slides" / "other.json", fake::minimal_deck_json("not-other", "w1").dump());
  struct Case {
    const char* name;
    std::optional<std::string> index;  // nothing: no index file
  };
  // In the last row the JSON is sound and mid is a real deck, but the entry lacks its other
  // fields. That one entry makes the whole index count as broken, so new and old are found again
  // too.
  const Case cases[] = {{"missing", std::nullopt},
                        {"empty", ""},
                        {"not JSON", "{"},
                        {"no decks key", "{}"},
                        {"one bad entry", R"({"decks":[{"id":"mid"}]})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(data_ / "slides" / "index.json");
    if (c.index) write(data_ / "slides" / "index.json", *c.index);
    // The rebuilt order runs from the latest updated_at to the earliest: 300, 200, 100.
    EXPECT_EQ(index_ids(), (std::vector<std::string>{"new", "mid", "old"}));
  }
  // The next save keeps the unreadable index beside the rewritten one.
  ASSERT_TRUE(save_deck(data_, deck("old", 400), false).has_value());
  // The save starts from a broken index as well, yet the result lists all three decks, so the
  // entries of new and mid were recovered and not lost to the save.
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"old", "new", "mid"}));
  EXPECT_EQ(*read_file_bytes(data_ / "slides" / "index.json.bad"), R"({"decks":[{"id":"mid"}]})");
}

TEST_F(StoreTest, ConcurrentSavesOfDifferentDecksAllReachTheIndex) {
  constexpr int kDecks = 16;
  std::vector<std::thread> threads;
  for (int i = 0; i < kDecks; ++i) {
    // All the saves change the same index file. If two of them read it before either wrote it, the
    // later write would drop the other's entry, which the comparison below would show as a missing
    // id. The loop variable is captured by value because it changes while the threads run.
    threads.emplace_back(
        [this, i] { EXPECT_TRUE(save_deck(data_, deck("c" + std::to_string(i), i + 1), true).has_value()); });
  }
  for (auto& t : threads) t.join();
  auto ids = index_ids();
  // The index order depends on which thread came first, so both lists are sorted. As text, c10
  // comes before c2, which is why the expected list needs sorting too.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> want;
  for (int i = 0; i < kDecks; ++i) want.push_back("c" + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  // The index was never rebuilt: every entry came from a save.
  EXPECT_FALSE(fs::exists(data_ / "slides" / "index.json.bad"));
}

TEST_F(StoreTest, DeleteRemovesEntriesFileAndHistory) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), true).has_value());
  for (int v = 2; v <= 6; ++v) ASSERT_TRUE(save_deck(data_, deck("d1", v), true).has_value());
  ASSERT_TRUE(save_deck(data_, deck("d2", 9), true).has_value());
  // Six saves leave five snapshots, since the first one had no stored copy to keep.
  EXPECT_EQ(history_files("d1").size(), 5u);
  ASSERT_TRUE(delete_deck_files(data_, "d1").has_value());
  EXPECT_FALSE(fs::exists(data_ / "slides" / "d1.json"));
  EXPECT_FALSE(fs::exists(data_ / "slides/history/d1"));
  EXPECT_EQ(index_ids(), std::vector<std::string>{"d2"});
  EXPECT_TRUE(delete_deck_files(data_, "d1").has_value());  // already gone: still fine
}

TEST_F(StoreTest, DeleteOfABadIdOnlyDropsIndexEntries) {
  ASSERT_TRUE(save_deck(data_, deck("d1", 1), false).has_value());
  SlideDeckSummary twin = summary_of(deck("..\\..\\x"));
  // The entry is planted directly and has no deck file behind it. It stands on both sides of d1,
  // so a delete that stopped at the first match would leave one behind.
  ASSERT_TRUE(write_index(data_, {twin, *read_index(data_)->begin(), twin}).has_value());
  write(data_ / "x.json", "outside");
  ASSERT_TRUE(delete_deck_files(data_, "..\\..\\x").has_value());
  EXPECT_EQ(index_ids(), std::vector<std::string>{"d1"});
  EXPECT_TRUE(fs::exists(data_ / "x.json"));
  // "index" names no file either: the index itself survives.
  ASSERT_TRUE(delete_deck_files(data_, "index").has_value());
  EXPECT_TRUE(fs::exists(data_ / "slides" / "index.json"));
}

TEST_F(StoreTest, WriteTargetWithoutParentIsRefused) {
  // A bare file name has an empty parent path, so there is no folder to name as the place of the
  // write.
  auto written = write_file_atomic("plain-name", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(app_error_fmt(written.error()), "slide deck write target has no parent: plain-name");
}

}  // namespace
}  // namespace tovik
