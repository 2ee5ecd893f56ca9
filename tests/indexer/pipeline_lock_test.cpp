// An indexing run's write batch and the other writers of the same index: while the run waits for an
// embedding provider, another connection with a short busy time-out still writes, and sees the files
// stored before the wait; a provider that answers within the batch's wait bound keeps the batch open.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "core/sqlite.hpp"
#include "indexer/pipeline.hpp"
#include "indexer/pipeline_fixture.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kMemos = 12;

class PipelineLockTest : public testing_support::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    // Small text files of one chunk each: one embedding request per file.
    for (int i = 0; i < kMemos; ++i) {
      std::ofstream(memo(i)) << "Memo " << i << " on the dock rota and crane " << i * 3 << ".\n";
    }
    auto other = other_writer();
    ASSERT_TRUE(other.has_value()) << app_error_fmt(other.error());
    ASSERT_TRUE(other->exec("CREATE TABLE other_writes (n INTEGER)").has_value());
  }

  fs::path memo(int i) const { return docs_.docs() / ("memo_" + std::to_string(10 + i) + ".txt"); }

  // A second connection to the run's index, as another writer of the workspace holds one (storing
  // knowledge-graph entities, removing a file), that gives up on the write lock after 500 ms: a tenth of
  // the program's busy time-out, and ten times the batch's wait bound, so that a loaded machine does not
  // make it give up early.
  Result<SqliteConnection> other_writer() const {
    auto db = SqliteConnection::open(index_db_file(docs_.root() / "data"));
    if (db) sqlite3_busy_timeout(db->raw(), 500);
    return db;
  }

  // What a connection sees committed: the number of file rows, or -1.
  static std::int64_t committed_files(SqliteConnection& db) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM files");
    return stmt && stmt->step().value_or(false) ? stmt->column_int64(0) : -1;
  }

  Status index_memo(int i, IndexWriteBatch& batch) {
    auto candidate = fingerprint_file(memo(i), "txt", docs_.docs());
    EXPECT_TRUE(candidate.has_value());
    if (!candidate) return fail(std::move(candidate).error());
    const auto token = CancelToken::make();
    IndexOneInput one{*store_, embedder_.get(), kDim, rag_, false, *token};
    one.batch = &batch;
    return index_one(*candidate, one);
  }
};

// The run goes from storing one file straight to the next file's request (the slow answers leave the
// parsing threads time to have every file ready); the request is then held, as a distant provider holds
// it, while the other connection writes.
TEST_F(PipelineLockTest, AnotherWriterGetsInWhileTheRunWaitsForTheProvider) {
  constexpr std::size_t kHeld = 3;
  server_.set_answer_delay(300ms);
  server_.hold_request(kHeld);
  PipelineInput pass = input();
  pass.workers = 2;
  auto run = std::async(std::launch::async, [&] { return run_pipeline(pass); });
  server_.wait_for_requests(kHeld);

  // Whatever happens here, the request is released before anything is checked: the run waits for it.
  auto other = other_writer();
  const Status wrote = other ? other->exec("INSERT INTO other_writes VALUES (1)") : Status{};
  const std::int64_t seen = other ? committed_files(*other) : -1;
  server_.set_answer_delay(0ms);
  server_.release();
  auto stats = run.get();

  ASSERT_TRUE(other.has_value()) << app_error_fmt(other.error());
  EXPECT_TRUE(wrote.has_value()) << app_error_fmt(wrote.error());
  // The files stored before the request are committed, not waiting in a transaction behind it.
  EXPECT_GE(seen, static_cast<std::int64_t>(kHeld - 1));
  ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
  EXPECT_EQ(stats->indexed + stats->errors, stats->total);
  EXPECT_GE(stats->indexed, static_cast<std::uint64_t>(kMemos));
  EXPECT_EQ(committed_files(*other), static_cast<std::int64_t>(stats->total));
}

// The batching is kept where the wait is short: a file stored in the batch stays uncommitted through the
// next file's request when the provider answers within the bound, and is committed when it does not.
TEST_F(PipelineLockTest, OnlyARequestLongerThanTheWaitBoundCommitsTheBatch) {
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    std::chrono::milliseconds bound;
    int first;               // the memo stored first; the next one is stored second
    std::int64_t committed;  // of the two, the file rows the other connection sees after the second
  };
  const Case cases[] = {
      // A bound far above any loopback answer, so that the case does not hang on the machine's speed.
      {"answered within the bound", 0ms, 60s, 0, 0},
      {"answered after it", 300ms, IndexWriteBatch::kMaxWaitOpen, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = other_writer();
    ASSERT_TRUE(other.has_value());
    const std::int64_t before = committed_files(*other);
    IndexWriteBatch batch(*store_, IndexWriteBatch::kMaxChunks, 1h, c.bound);
    server_.set_answer_delay(0ms);
    ASSERT_TRUE(index_memo(c.first, batch).has_value());
    server_.set_answer_delay(c.delay);
    ASSERT_TRUE(index_memo(c.first + 1, batch).has_value());
    EXPECT_TRUE(batch.open());
    EXPECT_EQ(committed_files(*other), before + c.committed);
    ASSERT_TRUE(batch.commit().has_value());
    EXPECT_EQ(committed_files(*other), before + 2);
  }
}

}  // namespace
}  // namespace tovik
