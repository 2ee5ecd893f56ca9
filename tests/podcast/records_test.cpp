// The episode records' wire forms and the strict reading of the index.
#include "podcast/records.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Comparing whole strings fixes the key order and the lack of whitespace as well as the values.
// The summary replaces the turns with their number, here 1.
TEST(PodcastRecordsTest, CompactFormsKeepRecordOrder) {
  Podcast p;
  p.id = "i";
  p.workspace_id = "w";
  p.title = "t";
  p.description = "d";
  p.turns = {{0, PodcastSpeaker::expert, "x"}};
  p.user_prompt = "u";
  p.version = 1;
  p.created_at = 9;
  EXPECT_EQ(
      to_json_text(podcast_to_json(p)),
      R"({"id":"i","workspace_id":"w","title":"t","description":"d","turns":[{"index":0,"speaker":"expert","text":"x"}],"user_prompt":"u","version":1,"created_at":9})");
  EXPECT_EQ(to_json_text(podcast_summary_to_json(podcast_summary_of(p))),
            R"({"id":"i","workspace_id":"w","title":"t","description":"d","turn_count":1,"created_at":9})");
}

TEST(PodcastRecordsTest, IndexReadsStrictly) {
  // Strict does not mean fixed order or a closed key set: the keys are shuffled and the unknown
  // "x" is accepted.
  auto read = parse_podcast_index_json(
      R"({"podcasts":[{"created_at":1,"turn_count":2,"description":"","title":"T","workspace_id":"w","id":"a","x":0}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].turn_count, 2u);

  // Refused in turn: a top level that is not an object, a missing turn_count, a negative count, a
  // second document after the first, a repeated key, and an object where the list belongs.
  const std::string refused[] = {
      "[]",
      R"({"podcasts":[{"id":"a","workspace_id":"w","title":"T","description":"","created_at":1}]})",
      R"({"podcasts":[{"id":"a","workspace_id":"w","title":"T","description":"","turn_count":-2,"created_at":1}]})",
      R"({"podcasts":[]} {})",
      R"({"podcasts":[],"podcasts":[]})",
      R"({"podcasts":{}})",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_podcast_index_json(text).has_value());
  }
}

}  // namespace
}  // namespace tovik
