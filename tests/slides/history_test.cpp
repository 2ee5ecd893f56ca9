// Deck history: listing snapshots newest first and restoring one.
#include "slides/history.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/fs.hpp"
#include "core/json_pretty.hpp"
#include "slides/store.hpp"
#include "support/deck_fixture.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Each test works on real files in its own directory under the system's temporary path. Process id
// and test name are both in the path, so tests running in parallel don't see each other's decks.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("tovik-slides-history-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown can leave a directory of the same name behind, and old
    // snapshots in it would change the lists.
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  // The id is "d1" in each deck built here, and it matches the history directory used by
  // write_snapshot. A test that needs another deck has to overwrite the id. The check is an EXPECT
  // because gtest's ASSERT macros can't be used in a function that returns a value.
  SlideDeck deck(const std::string& title, std::int64_t updated_at, std::size_t slides = 1) {
    auto read = deck_from_value(fake::minimal_deck_json("d1", "w1", slides));
    EXPECT_TRUE(read.has_value());
    read->title = title;
    read->updated_at = updated_at;
    return *read;
  }
  // Writes the file directly and not through save_deck, so a test can plant names and contents
  // that the store itself might not produce.
  void write_snapshot(const std::string& name, std::string_view text) {
    fs::create_directories(data_ / "slides/history/d1");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // code under test can read the whole file.
    std::ofstream(data_ / "slides/history/d1" / name, std::ios::binary) << text;
  }

  fs::path data_;
};

// Order is by number: 10, 3, 2. Sorting the names as text in descending order would give 3, 2, 10.
TEST_F(HistoryTest, ListsReadableSnapshotsHighestFirst) {
  // With no history directory yet, the result is an empty list and not an error.
  EXPECT_TRUE(list_deck_history(data_, "d1")->empty());
  write_snapshot("2.json", to_json_text(deck_to_value(deck("two", 2))));
  write_snapshot("10.json", to_json_text(deck_to_value(deck("ten", 10, 3))));
  write_snapshot("3.json", to_json_text(deck_to_value(deck("three", 3))));
  // One unreadable snapshot is left out and must not make the whole listing fail.
  write_snapshot("4.json", "{ broken");
  write_snapshot("notes.txt", "x");
  // The content is a valid deck, so the name alone is the reason for leaving this file out.
  write_snapshot("abc.json", to_json_text(deck_to_value(deck("abc", 3))));
  auto list = list_deck_history(data_, "d1");
  ASSERT_TRUE(list.has_value());
  Json out = Json::array();
  for (const auto& e : *list) out.push_back(history_entry_to_value(e));
  EXPECT_EQ(to_json_text(out),
            R"([{"version":10,"title":"ten","slide_count":3},{"version":3,"title":"three","slide_count":1},)"
            R"({"version":2,"title":"two","slide_count":1}])");
  // The id becomes part of a path, so one that climbs out of the history directory is refused
  // before any listing.
  EXPECT_EQ(list_deck_history(data_, "../d1").error().kind(), ErrorKind::invalid_path);
}

TEST_F(HistoryTest, RestoreBringsBackTheSnapshotAndKeepsTheReplacedState) {
  ASSERT_TRUE(save_deck(data_, deck("first", 1000), false).has_value());
  // Saving with true puts the deck being replaced into the history, under its own updated_at. That
  // is how version 1000 comes to exist for the restore below.
  ASSERT_TRUE(save_deck(data_, deck("second", 2000), true).has_value());
  auto restored = restore_deck_snapshot(data_, "d1", 1000, 5000);
  ASSERT_TRUE(restored.has_value()) << app_error_fmt(restored.error());
  EXPECT_EQ(restored->title, "first");
  // The restored deck takes the time passed in as the last argument, not the 1000 it had in the
  // snapshot.
  EXPECT_EQ(restored->updated_at, 5000);
  EXPECT_EQ(restored->created_at, 1000);
  EXPECT_EQ(restored->version, 1u);
  // The returned deck must equal the stored one, including the new time.
  EXPECT_EQ(*load_deck(data_, "d1"), *restored);
  auto list = list_deck_history(data_, "d1");
  // The restore adds the replaced deck as version 2000 and keeps the snapshot it read, so going
  // back to "second" remains possible.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].version, 2000);
  EXPECT_EQ((*list)[0].title, "second");
  EXPECT_EQ((*list)[1].version, 1000);
  EXPECT_EQ(read_index(data_)->front().updated_at, 5000);
}

// With no current deck there is no replaced state to keep, so the history still holds just version
// 7 afterwards.
TEST_F(HistoryTest, RestoreWithoutStoredDeckAddsNoSnapshot) {
  write_snapshot("7.json", to_json_text(deck_to_value(deck("seven", 7))));
  auto restored = restore_deck_snapshot(data_, "d1", 7, 9);
  ASSERT_TRUE(restored.has_value()) << app_error_fmt(restored.error());
  EXPECT_EQ(list_deck_history(data_, "d1")->size(), 1u);
  EXPECT_EQ(load_deck(data_, "d1")->title, "seven");
}

TEST_F(HistoryTest, FailedRestoresChangeNothing) {
  ASSERT_TRUE(save_deck(data_, deck("current", 100), false).has_value());
  // A title of 91 characters breaks the title cap, while the file is still well-formed JSON. This
  // restore therefore fails at validation and not at parsing.
  SlideDeck long_title = deck(std::string(91, 't'), 50);
  write_snapshot("50.json", to_json_text(deck_to_value(long_title)));
  write_snapshot("60.json", "{");
  const std::string deck_before = *read_file_bytes(data_ / "slides/d1.json");
  struct Case {
    std::int64_t version;
    ErrorKind kind;
    const char* message;
  };
  // One case for each stage: no file for version 40, a deck that fails validation for 50, and text
  // that is not JSON for 60. The last has no expected message, so the parser's wording isn't
  // pinned.
  const Case cases[] = {{40, ErrorKind::other, "snapshot not found: deck=d1 version=40"},
                        {50, ErrorKind::other, "invalid slide deck: deck title exceeds cap"},
                        {60, ErrorKind::json, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto restored = restore_deck_snapshot(data_, "d1", c.version, 999);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().kind(), c.kind);
    if (c.message) {
      EXPECT_EQ(app_error_fmt(restored.error()), c.message);
    }
    EXPECT_EQ(*read_file_bytes(data_ / "slides/d1.json"), deck_before);
    // The one entry is version 50, since listing accepts a deck that validation refuses, and 60 is
    // unreadable. A second entry would mean that a failed restore had already filed the current
    // deck as version 100.
    EXPECT_EQ(list_deck_history(data_, "d1")->size(), 1u);
  }
}

TEST_F(HistoryTest, ListingAndRestoreAgreeOnVersionNames) {
  // Read as numbers, the first three names would give 5, 5 and 0, but a version name has to be the
  // plain decimal form. Each deck carries its file name as title, which shows the file an entry
  // came from.
  for (const char* name : {"+5.json", "05.json", "-0.json", "6.json"})
    write_snapshot(name, to_json_text(deck_to_value(deck(name, 1))));
  auto list = list_deck_history(data_, "d1");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].version, 6);
  EXPECT_EQ((*list)[0].title, "6.json");
  // Every listed version restores; what is not listed is not found.
  for (const DeckHistoryEntry& entry : *list) {
    SCOPED_TRACE(entry.version);
    EXPECT_TRUE(restore_deck_snapshot(data_, "d1", entry.version, 10).has_value());
  }
  // These are the numbers the refused names would stand for. Restoring them must fail although
  // +5.json, 05.json and -0.json exist.
  for (std::int64_t version : {5, 0}) {
    SCOPED_TRACE(version);
    auto restored = restore_deck_snapshot(data_, "d1", version, 10);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(app_error_fmt(restored.error()),
              "snapshot not found: deck=d1 version=" + std::to_string(version));
  }
}

// A snapshot is restored only as the deck it was asked for: one that holds another id (of a deck that
// exists, or one that could not name a file) is refused and every file stays as it was.
TEST_F(HistoryTest, RestoreRefusesASnapshotThatHoldsAnotherDeck) {
  ASSERT_TRUE(save_deck(data_, deck("current", 100), false).has_value());
  SlideDeck other = deck("other deck", 200);
  // Deck d2 is really stored, so a restore that followed the id inside snapshot 70 would overwrite
  // another deck.
  other.id = "d2";
  ASSERT_TRUE(save_deck(data_, other, false).has_value());
  struct Case {
    std::int64_t version;
    const char* holds;
  };
  // The ids cover a stored deck, one that isn't stored, one that differs from d1 in case alone, a
  // path and an empty id. The comparison with the requested id must be exact.
  const Case cases[] = {{70, "d2"}, {71, "d3"}, {72, "D1"}, {73, "../d2"}, {74, ""}};
  for (const Case& c : cases) {
    SlideDeck foreign = deck("foreign", c.version);
    foreign.id = c.holds;
    write_snapshot(std::to_string(c.version) + ".json", to_json_text(deck_to_value(foreign)));
  }
  // Taken after all snapshots are written, so it holds the full state the refused restores have to
  // preserve.
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(data_)) {
    if (entry.is_regular_file()) before[entry.path().string()] = *read_file_bytes(entry.path());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holds);
    auto restored = restore_deck_snapshot(data_, "d1", c.version, 999);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(restored.error()), "snapshot holds another deck: deck=d1 version=" +
                                                   std::to_string(c.version) + " holds=" + c.holds);
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      if (entry.is_regular_file()) after[entry.path().string()] = *read_file_bytes(entry.path());
    }
    // Comparing the two maps catches files that were added, removed or changed, which includes d2
    // and the index as well as d1.
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace tovik
