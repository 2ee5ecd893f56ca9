// The episode store: strict reading, the pretty file form, the index's upsert order, the rebuild of an
// index that is missing or broken, refused ids, and concurrent updates of one folder.
#include "podcast/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/fs.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Turns alternate host and expert, starting with the host at index 0; passing 0 turns gives the
// empty dialogue that saving refuses. The description carries quotes, a newline and a non-ASCII
// letter, so escaping is exercised whenever an episode is written.
Podcast episode(std::string id, std::string title, std::int64_t created_at, std::size_t turns = 2) {
  Podcast p;
  p.id = std::move(id);
  p.workspace_id = "ws";
  p.title = std::move(title);
  p.description = "about \"things\"\n\u00e9";
  for (std::size_t i = 0; i < turns; ++i) {
    p.turns.push_back(
        {i, i % 2 ? PodcastSpeaker::expert : PodcastSpeaker::host, "line " + std::to_string(i)});
  }
  p.user_prompt = " focus ";
  p.version = 1;
  p.created_at = created_at;
  return p;
}

std::vector<std::string> ids_of(const std::vector<PodcastSummary>& entries) {
  std::vector<std::string> out;
  for (const PodcastSummary& s : entries) out.push_back(s.id);
  return out;
}

class PodcastStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    data_ = fs::temp_directory_path() / ("tovik-podcast-store-" + std::to_string(rd()));
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  fs::path dir() const { return data_ / "podcasts"; }
  fs::path index() const { return dir() / "index.json"; }
  // A missing file reads as "<missing>", so a comparison fails with a readable value instead of
  // ending the test.
  std::string read(const fs::path& path) const { return read_file_bytes(path).value_or("<missing>"); }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // next read sees all of it. Binary mode keeps newlines from being translated, which byte
  // comparisons depend on.
  void write(const fs::path& path, std::string_view bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path data_;
};

TEST_F(PodcastStoreTest, FilesArePrettyAndRoundTrip) {
  const Podcast p = episode("a", "T\u00e9", 5, 1);
  ASSERT_TRUE(save_podcast(data_, p).has_value());
  // Fixes the file form byte for byte: two-space indent, the accented letter written as itself,
  // the newline in the description escaped, and no newline after the last brace.
  EXPECT_EQ(read(dir() / "a.json"),
            "{\n  \"id\": \"a\",\n  \"workspace_id\": \"ws\",\n  \"title\": \"T\u00e9\",\n"
            "  \"description\": \"about \\\"things\\\"\\n\u00e9\",\n  \"turns\": [\n    {\n"
            "      \"index\": 0,\n      \"speaker\": \"host\",\n      \"text\": \"line 0\"\n    }\n  ],\n"
            "  \"user_prompt\": \" focus \",\n  \"version\": 1,\n  \"created_at\": 5\n}");
  EXPECT_EQ(read(index()),
            "{\n  \"podcasts\": [\n    {\n      \"id\": \"a\",\n      \"workspace_id\": \"ws\",\n"
            "      \"title\": \"T\u00e9\",\n      \"description\": \"about \\\"things\\\"\\n\u00e9\",\n"
            "      \"turn_count\": 1,\n      \"created_at\": 5\n    }\n  ]\n}");
  auto loaded = load_podcast(data_, "a");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, p);
}

TEST_F(PodcastStoreTest, RemovingTheLastEpisodeLeavesTheTwentyByteIndex) {
  ASSERT_TRUE(save_podcast(data_, episode("a", "A", 1)).has_value());
  ASSERT_TRUE(remove_podcast(data_, "a").has_value());
  EXPECT_EQ(read(index()), "{\n  \"podcasts\": []\n}");
  // The count is 2 for the brace and newline, 16 for the indented "podcasts" line, then a newline
  // and the closing brace.
  EXPECT_EQ(read(index()).size(), 20u);
  EXPECT_FALSE(fs::exists(dir() / "a.json"));
}

TEST_F(PodcastStoreTest, SaveUpsertsWithoutSorting) {
  ASSERT_TRUE(save_podcast(data_, episode("b", "B", 100)).has_value());
  ASSERT_TRUE(save_podcast(data_, episode("a", "A", 50)).has_value());  // index: A, B
  ASSERT_TRUE(save_podcast(data_, episode("c", "C", 1)).has_value());
  // A new id goes to the front whatever its created_at. Sorting by newest first would give b, a, c
  // here, since their times are 100, 50 and 1.
  EXPECT_EQ(ids_of(load_podcast_index(data_).value()), (std::vector<std::string>{"c", "a", "b"}));

  // Saving a known id replaces its entry where it stands: b keeps third place while its title,
  // turn count and time all change.
  ASSERT_TRUE(save_podcast(data_, episode("b", "B2", 7, 5)).has_value());
  auto entries = load_podcast_index(data_).value();
  EXPECT_EQ(ids_of(entries), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(entries[2].title, "B2");
  EXPECT_EQ(entries[2].turn_count, 5u);
  EXPECT_EQ(entries[2].created_at, 7);
}

TEST_F(PodcastStoreTest, SaveRefusesAnEmptyIdFirstThenAnEmptyDialogue) {
  // This episode breaks both rules at once, so the message shows which check comes first.
  auto no_id = save_podcast(data_, episode("", "x", 1, 0));
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(app_error_fmt(no_id.error()), "cannot save podcast: id is empty");
  auto no_turns = save_podcast(data_, episode("a", "x", 1, 0));
  ASSERT_FALSE(no_turns.has_value());
  EXPECT_EQ(app_error_fmt(no_turns.error()), "cannot save podcast: dialogue is empty");
  // Both refusals come before anything touches the disk, so not even the folder is made.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(PodcastStoreTest, EpisodeFilesAreReadStrictly) {
  // The base text shows what strict reading still allows: an unknown key, an empty user_prompt and
  // a negative created_at. Each case below then changes one thing in it.
  const std::string good =
      R"({"id":"e","workspace_id":"w","title":"t","description":"d","turns":[{"index":0,"speaker":"host","text":"x"}],"user_prompt":"","version":1,"created_at":-3,"extra":true})";
  write(dir() / "e.json", good);
  ASSERT_TRUE(load_podcast(data_, "e").has_value());

  struct Case {
    std::string name;
    std::string from;
    std::string to;
  };
  // The two large numbers sit one past their types: 4294967296 is 2^32, the first value too big
  // for 32 unsigned bits, and 9223372036854775808 is 2^63, the first too big for a signed 64-bit
  // integer.
  const Case cases[] = {
      {"speaker in capitals", R"("speaker":"host")", R"("speaker":"Host")"},
      {"missing key", R"("user_prompt":"",)", ""},
      {"repeated key", R"("title":"t")", R"("title":"t","title":"u")"},
      {"negative index", R"("index":0)", R"("index":-1)"},
      {"fractional index", R"("index":0)", R"("index":0.5)"},
      {"version too large", R"("version":1)", R"("version":4294967296)"},
      {"created_at too large", R"("created_at":-3)", R"("created_at":9223372036854775808)"},
      {"wrong type", R"("description":"d")", R"("description":null)"},
      {"trailing text", R"("extra":true})", R"("extra":true} x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = good;
    // Each "from" text must occur in the base text exactly as written. Otherwise find gives npos
    // and replace throws std::out_of_range.
    text.replace(text.find(c.from), c.from.size(), c.to);
    write(dir() / "e.json", text);
    auto loaded = load_podcast(data_, "e");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), ErrorKind::json);
  }
}

TEST_F(PodcastStoreTest, IdsThatAreNotPlainFileNamesNameNoFile) {
  ASSERT_TRUE(save_podcast(data_, episode("a", "A", 1)).has_value());
  // A file one level above the episode folder, which "../x" would reach if the id were simply
  // joined to the path.
  write(data_ / "x.json", "{}");
  const std::string before = read(index());
  // "index" is refused in any letter case because a case-insensitive file system would take it for
  // the index file itself. Loading such an id reports "not found", while removing it succeeds and
  // does nothing.
  for (std::string id : {"", ".", "..", "../x", "..\\x", "C:x", "index", "INDEX", "Index", "a\n", "a\x01"}) {
    SCOPED_TRACE(id);
    auto loaded = load_podcast(data_, id);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(app_error_fmt(loaded.error()), "podcast not found: " + id);
    ASSERT_TRUE(remove_podcast(data_, id).has_value());
  }
  EXPECT_EQ(read(index()), before);
  EXPECT_TRUE(fs::exists(data_ / "x.json"));
}

TEST_F(PodcastStoreTest, MissingFolderAndMissingFiles) {
  auto missing = load_podcast(data_, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(app_error_fmt(missing.error()), "podcast not found: nope");
  EXPECT_FALSE(fs::exists(dir()));  // loading creates nothing

  // Unlike loading one episode, loading the index creates the folder, and an absent index reads as
  // an empty list.
  auto entries = load_podcast_index(data_);
  ASSERT_TRUE(entries.has_value());
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(fs::is_directory(dir()));

  // Removing an unknown episode counts as success and does not write an index where there was
  // none.
  ASSERT_TRUE(remove_podcast(data_, "nope").has_value());
  EXPECT_FALSE(fs::exists(index()));
}

TEST_F(PodcastStoreTest, RemoveDropsEveryEntryButLeavesAnUntouchedIndexAlone) {
  ASSERT_TRUE(save_podcast(data_, episode("a", "A", 1)).has_value());
  // An episode file without an entry: the file goes, the index stays byte for byte.
  write(dir() / "orphan.json", read(dir() / "a.json"));
  const std::string before = read(index());
  ASSERT_TRUE(remove_podcast(data_, "orphan").has_value());
  EXPECT_FALSE(fs::exists(dir() / "orphan.json"));
  EXPECT_EQ(read(index()), before);

  std::vector<PodcastSummary> twice = {podcast_summary_of(episode("d", "D", 1)),
                                       podcast_summary_of(episode("a", "A", 1)),
                                       podcast_summary_of(episode("d", "D", 1))};
  // The list is written as given, duplicates included. Removing "d" must then drop both of its
  // entries, although no episode file of that name was ever saved.
  ASSERT_TRUE(write_podcast_index(data_, twice).has_value());
  ASSERT_TRUE(remove_podcast(data_, "d").has_value());
  EXPECT_EQ(ids_of(load_podcast_index(data_).value()), (std::vector<std::string>{"a"}));
}

TEST_F(PodcastStoreTest, ABrokenIndexIsRebuiltFromTheEpisodeFilesAndKept) {
  ASSERT_TRUE(save_podcast(data_, episode("old", "Old", 10)).has_value());
  ASSERT_TRUE(save_podcast(data_, episode("new", "New", 30)).has_value());
  ASSERT_TRUE(save_podcast(data_, episode("mid", "Mid", 20)).has_value());
  write(dir() / "junk.json", "not json");
  write(dir() / "other.json", read(dir() / "old.json"));  // stored under another id: skipped

  // The broken forms are cut-off JSON, an empty file, a wrong top level and an entry with missing
  // fields. Each leads to the same rebuild, ordered by created_at from newest to oldest: 30, 20,
  // 10. The file that is not JSON is passed over without failing the load.
  for (std::string broken : {"{", "", "[]", R"({"podcasts":[{"id":"x"}]})"}) {
    SCOPED_TRACE(broken);
    write(index(), broken);
    EXPECT_EQ(ids_of(load_podcast_index(data_).value()), (std::vector<std::string>{"new", "mid", "old"}));
  }
  fs::remove(index());
  EXPECT_EQ(ids_of(load_podcast_index(data_).value()), (std::vector<std::string>{"new", "mid", "old"}));

  // The next save keeps every episode and the text that did not read.
  write(index(), "{");
  // "fresh" has the oldest time, 5, yet comes first: the save puts its entry in front of the
  // rebuilt list and does not sort again. Had the save started from an empty list, the other three
  // entries would be lost.
  ASSERT_TRUE(save_podcast(data_, episode("fresh", "F", 5)).has_value());
  EXPECT_EQ(ids_of(load_podcast_index(data_).value()),
            (std::vector<std::string>{"fresh", "new", "mid", "old"}));
  EXPECT_EQ(read(dir() / "index.json.bad"), "{");
}

TEST_F(PodcastStoreTest, AnIndexThatIsNotUtf8FailsWithIo) {
  // The byte 0xff cannot occur in UTF-8. This is reported as an io error and not repaired by a
  // rebuild, unlike text that decodes but does not parse.
  write(index(), "{\"podcasts\":[\xff]}");
  auto entries = load_podcast_index(data_);
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error().kind(), ErrorKind::io);
  // The save fails at its index step, after the episode file has been written, so a failed save
  // can still leave a new file in the folder.
  auto saved = save_podcast(data_, episode("a", "A", 1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), ErrorKind::io);
  EXPECT_TRUE(fs::exists(dir() / "a.json"));  // the episode file stays written
}

// Saving and removing both read the index, change it and write it back. Without mutual exclusion
// two threads could start from the same list and one change would vanish. The ids are all
// distinct, so 8 threads with 4 saves each must leave 32 entries, with "gone" removed in the
// middle of them.
TEST_F(PodcastStoreTest, ConcurrentSavesAndRemovesKeepEachOthersChanges) {
  constexpr int kThreads = 8;
  ASSERT_TRUE(save_podcast(data_, episode("gone", "G", 1)).has_value());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(save_podcast(data_, episode("e" + std::to_string(t) + "-" + std::to_string(i), "x", t))
                        .has_value());
      }
      if (t == 0) {
        EXPECT_TRUE(remove_podcast(data_, "gone").has_value());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(load_podcast_index(data_).value().size(), static_cast<std::size_t>(kThreads * 4));
}

TEST_F(PodcastStoreTest, WriteTargetWithoutAParentIsRefused) {
  // An empty path has no parent directory to write into, so the call is refused with an error that
  // ends in the empty path.
  auto written = write_podcast_atomic("", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::other);
  EXPECT_EQ(app_error_fmt(written.error()), "podcast write target has no parent directory: ");
}

}  // namespace
}  // namespace tovik
