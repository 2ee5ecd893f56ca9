// Deck ids as file names, and the snapshot file-name rule.
#include "slides/deck_paths.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(DeckPathsTest, RefusesIdsThatAreNotOnePlainFileName) {
  const std::string refused[] = {
      "", ".", "..", "../x", "a/b", "a\\b", "..\\..\\x", "c:x", "index", "INDEX", "Index",
      std::string("a\0b", 3), "tab\there", "del\x7f",
      // Shown the other way round, invisible, or not text: no file name reads as it is.
      "deck\u202Efdp", "a\u2066b", "zero\u200Bwidth", "bom\uFEFF", "c1\u0085", "bad\xFF" "byte",
      std::string(201, 'd')};
  for (const std::string& id : refused) {
    SCOPED_TRACE(id);
    auto checked = check_deck_id(id);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), ErrorKind::invalid_path);
    EXPECT_FALSE(deck_path("/data", id).has_value());
    EXPECT_FALSE(history_dir("/data", id).has_value());
    EXPECT_FALSE(snapshot_path("/data", id, 1).has_value());
  }
  EXPECT_EQ(app_error_fmt(check_deck_id("../x").error()), "invalid path: ../x");
  // The error shows what it can: no reordering character, and never a whole 10 MB id.
  EXPECT_EQ(app_error_fmt(check_deck_id("deck\u202Efdp").error()), "invalid path: deck\uFFFDfdp");
  EXPECT_EQ(app_error_fmt(check_deck_id(std::string(10 * 1024 * 1024, 'x')).error()),
            "invalid path: " + std::string(64, 'x') + "\u2026");
  EXPECT_TRUE(check_deck_id(std::string(200, 'd')).has_value());
}

TEST(DeckPathsTest, PlainIdsNameTheirFiles) {
  const char* accepted[] = {"d1", "deck.v2", "indexes", "my deck", "éà", "...x", "index.json"};
  for (const char* id : accepted) {
    SCOPED_TRACE(id);
    auto path = deck_path("/data", id);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), std::filesystem::path("/data/slides"));
    EXPECT_EQ(path->filename().string(), std::string(id) + ".json");
  }
  EXPECT_EQ(snapshot_path("/data", "d1", -5)->string(), "/data/slides/history/d1/-5.json");
}

TEST(DeckPathsTest, SnapshotFileNames) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> version;
  };
  const Case cases[] = {
      {"12.json", 12},
      {"-5.json", -5},
      // Only the name a restore looks up counts: a sign, leading zeros or "-0" make another name.
      {"+5.json", std::nullopt},
      {"05.json", std::nullopt},
      {"-0.json", std::nullopt},
      {"-05.json", std::nullopt},
      {"0.json", 0},
      {"9223372036854775807.json", INT64_MAX},
      {"-9223372036854775808.json", INT64_MIN},
      {"9223372036854775808.json", std::nullopt},
      {"notes.txt", std::nullopt},
      {"abc.json", std::nullopt},
      {"7.JSON", std::nullopt},
      {"+.json", std::nullopt},
      {"1.5.json", std::nullopt},
      {".json", std::nullopt},
      {"12.json.tmp", std::nullopt},
      {"12.json.3f9a01c2.tmp", std::nullopt},
      {" 1.json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snapshot_version(c.name), c.version);
  }
}

}  // namespace
}  // namespace tovik
