// The look-ahead window: files come back in the writer's order with their own content, never more than
// the limits allow are parsed ahead, files passed by are let go, and a cancelled run parses nothing more.
#include "indexer/parse_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace tovik {
namespace {

namespace fs = std::filesystem;

class ParseAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tovik_parse_ahead_" + std::to_string(rd()));
    fs::create_directories(root_);
    for (int i = 0; i < 40; ++i) {
      const fs::path path = root_ / ("f" + std::to_string(i) + ".txt");
      std::ofstream(path) << text(i);
      ScannedFile entry;
      entry.file.path = path.string();
      entry.file.display_path = path.filename().string();
      entry.file.extension = "txt";
      entry.file.size = text(i).size();
      files_.push_back(entry);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string text(int i) { return "File number " + std::to_string(i) + " holds this line."; }

  // The furthest position handed to `wanted` so far.
  std::function<bool(std::size_t)> track(std::function<bool(std::size_t)> answer) {
    return [this, answer](std::size_t index) {
      furthest_ = std::max<long>(furthest_, static_cast<long>(index));
      return answer(index);
    };
  }

  fs::path root_;
  std::vector<ScannedFile> files_;
  RagConfig rag_{.chunk_size_chars = 256, .chunk_overlap_pct = 0};
  long furthest_ = -1;
};

TEST_F(ParseAheadTest, FilesComeBackInOrderWithinTheWindow) {
  struct Case {
    const char* name;
    LookAheadLimits limits;
    std::size_t window;  // files parsed ahead at most, the one being taken included
  };
  const Case cases[] = {
      {"by count", {3, 1 << 20, 100}, 3},
      {"by bytes", {10, 1, 100}, 1},  // one file alone may pass the budget, never two
      {"by distance", {10, 1 << 20, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    furthest_ = -1;
    ParseAhead ahead(files_, rag_, 4, c.limits, CancelToken::make(), track([](std::size_t) { return true; }));
    for (std::size_t i = 0; i < files_.size(); ++i) {
      auto prepared = ahead.take(i);
      ASSERT_TRUE(prepared.has_value()) << i;
      ASSERT_TRUE(prepared->chunks.has_value()) << i;
      ASSERT_EQ(prepared->chunks->size(), 1u);
      EXPECT_EQ(prepared->chunks->front().text, text(static_cast<int>(i)));
      // After taking file i the window refills from i + 1.
      EXPECT_LE(furthest_, static_cast<long>(i + c.window)) << i;
    }
  }
}

TEST_F(ParseAheadTest, FilesNotWantedOrPassedByAreLeftToTheWriter) {
  ParseAhead ahead(files_, rag_, 3, {4, 1 << 20, 100}, CancelToken::make(),
                   [](std::size_t index) { return index % 3 != 1; });
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (i % 5 == 4) continue;  // the writer found this one unchanged after all
    auto prepared = ahead.take(i);
    if (i % 3 == 1) {
      EXPECT_FALSE(prepared.has_value()) << i;
    } else {
      ASSERT_TRUE(prepared.has_value()) << i;
      EXPECT_EQ(prepared->chunks->front().text, text(static_cast<int>(i)));
    }
  }
}

TEST_F(ParseAheadTest, RefusedAndFailingFilesKeepTheirPlace) {
  files_[2].refusal = AppError::invalid_path("refused");
  fs::remove(files_[5].file.path);  // its parse fails with io
  ParseAhead ahead(files_, rag_, 4, look_ahead_limits(4), CancelToken::make(),
                   [](std::size_t) { return true; });
  EXPECT_FALSE(ahead.take(2).has_value());
  auto failed = ahead.take(5);
  ASSERT_TRUE(failed.has_value());
  ASSERT_FALSE(failed->chunks.has_value());
  EXPECT_EQ(failed->chunks.error().kind(), ErrorKind::io);
  EXPECT_EQ(ahead.take(6)->chunks->front().text, text(6));
}

// ready() tells the writer that take() returns at once; the writer then keeps the index's write lock
// through take(). A file kept out of the window when ready() was asked stays the writer's to parse, even
// when the window has room again by the time of take().
TEST_F(ParseAheadTest, AFileReadyBecauseTheWindowWasFullIsNotParsedAheadLater) {
  // A byte budget that the first file fills alone.
  ParseAhead ahead(files_, rag_, 2, {4, 1, 100}, CancelToken::make(), [](std::size_t) { return true; });
  (void)ahead.ready(0);
  ahead.set_aside(0);
  EXPECT_TRUE(ahead.ready(1));
  // File 0 done and let go: the budget is free again.
  auto first = ahead.take_set_aside(true);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, 0u);
  EXPECT_FALSE(ahead.take(1).has_value());
  auto next = ahead.take(2);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->chunks->front().text, text(2));
}

TEST_F(ParseAheadTest, ACancelledRunParsesNothingMore) {
  const auto token = CancelToken::make();
  ParseAhead ahead(files_, rag_, 2, {4, 1 << 20, 100}, token, track([](std::size_t) { return true; }));
  EXPECT_TRUE(ahead.take(0).has_value());
  const long reached = furthest_;
  token->cancel();
  // Files already handed out may finish; nothing further is handed to the workers.
  for (std::size_t i = 1; i < files_.size(); ++i) (void)ahead.take(i);
  EXPECT_EQ(furthest_, reached);
}

}  // namespace
}  // namespace tovik
