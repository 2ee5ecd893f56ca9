// Deck history: listing snapshots newest first and restoring one.
#include "slides/history.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/fs.hpp"
#include "core/json_pretty.hpp"
#include "slides/store.hpp"
#include "support/deck_fixture.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("tovik-slides-history-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  SlideDeck deck(const std::string& title, std::int64_t updated_at, std::size_t slides = 1) {
    auto read = deck_from_value(fake::minimal_deck_json("d1", "w1", slides));
    EXPECT_TRUE(read.has_value());
    read->title = title;
    read->updated_at = updated_at;
    return *read;
  }
  void write_snapshot(const std::string& name, std::string_view text) {
    fs::create_directories(data_ / "slides/history/d1");
    std::ofstream(data_ / "slides/history/d1" / name, std::ios::binary) << text;
  }

  fs::path data_;
};

TEST_F(HistoryTest, ListsReadableSnapshotsHighestFirst) {
  EXPECT_TRUE(list_deck_history(data_, "d1")->empty());
  write_snapshot("2.json", to_json_text(deck_to_value(deck("two", 2))));
  write_snapshot("10.json", to_json_text(deck_to_value(deck("ten", 10, 3))));
  write_snapshot("3.json", to_json_text(deck_to_value(deck("three", 3))));
  write_snapshot("4.json", "{ broken");
  write_snapshot("notes.txt", "x");
  write_snapshot("abc.json", to_json_text(deck_to_value(deck("abc", 3))));
  auto list = list_deck_history(data_, "d1");
  ASSERT_TRUE(list.has_value());
  Json out = Json::array();
  for (const auto& e : *list) out.push_back(history_entry_to_value(e));
  EXPECT_EQ(to_json_text(out),
            R"([{"version":10,"title":"ten","slide_count":3},{"version":3,"title":"three","slide_count":1},)"
            R"({"version":2,"title":"two","slide_count":1}])");
  EXPECT_EQ(list_deck_history(data_, "../d1").error().kind(), ErrorKind::invalid_path);
}

TEST_F(HistoryTest, RestoreBringsBackTheSnapshotAndKeepsTheReplacedState) {
  ASSERT_TRUE(save_deck(data_, deck("first", 1000), false).has_value());
  ASSERT_TRUE(save_deck(data_, deck("second", 2000), true).has_value());
  auto restored = restore_deck_snapshot(data_, "d1", 1000, 5000);
  ASSERT_TRUE(restored.has_value()) << app_error_fmt(restored.error());
  EXPECT_EQ(restored->title, "first");
  EXPECT_EQ(restored->updated_at, 5000);
  EXPECT_EQ(restored->created_at, 1000);
  EXPECT_EQ(restored->version, 1u);
  EXPECT_EQ(*load_deck(data_, "d1"), *restored);
  auto list = list_deck_history(data_, "d1");
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].version, 2000);
  EXPECT_EQ((*list)[0].title, "second");
  EXPECT_EQ((*list)[1].version, 1000);
  EXPECT_EQ(read_index(data_)->front().updated_at, 5000);
}

TEST_F(HistoryTest, RestoreWithoutStoredDeckAddsNoSnapshot) {
  write_snapshot("7.json", to_json_text(deck_to_value(deck("seven", 7))));
  auto restored = restore_deck_snapshot(data_, "d1", 7, 9);
  ASSERT_TRUE(restored.has_value()) << app_error_fmt(restored.error());
  EXPECT_EQ(list_deck_history(data_, "d1")->size(), 1u);
  EXPECT_EQ(load_deck(data_, "d1")->title, "seven");
}

TEST_F(HistoryTest, FailedRestoresChangeNothing) {
  ASSERT_TRUE(save_deck(data_, deck("current", 100), false).has_value());
  SlideDeck long_title = deck(std::string(91, 't'), 50);
  write_snapshot("50.json", to_json_text(deck_to_value(long_title)));
  write_snapshot("60.json", "{");
  const std::string deck_before = *read_file_bytes(data_ / "slides/d1.json");
  struct Case {
    std::int64_t version;
    ErrorKind kind;
    const char* message;
  };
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
    EXPECT_EQ(list_deck_history(data_, "d1")->size(), 1u);
  }
}

}  // namespace
}  // namespace tovik
