// The indexing pass over real documents and a real index database, with embeddings from a loopback
// Ollama-style server: one file end to end (batches, vector checks, cancellation, the write transaction),
// and the loop over a folder (skip rule, events in order, force, failures).
#include "indexer/pipeline.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "llm/factory.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

constexpr std::size_t kDim = 8;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = open_index_db(docs_.root() / "data");
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    auto embedder = build_embed_provider(settings, secrets_, "ollama");
    ASSERT_TRUE(embedder.has_value());
    embedder_ = *embedder;
    workspace_.id = "ws-1";
    workspace_.sources = {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}};
    workspace_.embedding_provider = "ollama";
    workspace_.embedding_dim = kDim;
  }

  Result<IndexStats> run(bool force = false, CancelTokenPtr token = CancelToken::make()) {
    PipelineInput input{events_,   workspace_.id, workspace_,       *store_,
                        embedder_, rag_,          std::move(token), force};
    return run_pipeline(input);
  }
  Status index_file(const fs::path& path, const CancelToken& token, bool full_context = false) {
    auto candidate = fingerprint_file(path, path.extension().string().substr(1), docs_.docs());
    EXPECT_TRUE(candidate.has_value());
    IndexOneInput input{*store_, full_context ? nullptr : embedder_.get(), kDim, rag_, full_context, token};
    return index_one(*candidate, input);
  }
  // (chunk_index, text, vector) of one file, in order.
  std::vector<ChunkRow> stored_chunks(const fs::path& path) {
    return store_->with_connection([&](SqliteConnection& db) {
      std::vector<ChunkRow> out;
      auto stmt = db.prepare(
          "SELECT chunk_index, page, text, vector FROM chunks WHERE file_path = ?1 ORDER BY chunk_index");
      EXPECT_TRUE(stmt.has_value());
      EXPECT_TRUE(stmt->bind(1, std::string_view(path.string())).has_value());
      while (stmt->step().value_or(false)) {
        ChunkRow row;
        row.chunk_index = stmt->column_int64(0);
        row.page = stmt->column_opt_int64(1);
        row.text = stmt->column_text(2);
        row.vector = vector_from_blob(stmt->column_blob(3));
        out.push_back(std::move(row));
      }
      return out;
    });
  }
  std::int64_t count(std::string_view sql) {
    return store_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare(sql);
      return stmt && stmt->step().value_or(false) ? stmt->column_int64(0) : -1;
    });
  }
  // A text file of `paragraphs` distinct paragraphs; with 256-character chunks each becomes one chunk.
  fs::path long_text(std::string_view name, int paragraphs) {
    std::string body;
    for (int i = 0; i < paragraphs; ++i) {
      body += "Paragraph " + std::to_string(i) + " tells of harbour cranes, tides and the night shift " +
              std::string(120, 'x') + " end " + std::to_string(i) + ".\n\n";
    }
    docs_.write(name, body);
    return docs_.path(name);
  }
  std::vector<std::size_t> request_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& r : server_.requests()) sizes.push_back(r.input.size());
    return sizes;
  }
  std::vector<FakeEventSink::Emitted> named(std::string_view name) const {
    std::vector<FakeEventSink::Emitted> out;
    for (auto& e : events_.events())
      if (e.event == name) out.push_back(e);
    return out;
  }

  DocumentFolder docs_;
  FakeEmbedServer server_{kDim};
  FakeSecretStore secrets_;
  FakeEventSink events_;
  std::optional<IndexStore> store_;
  std::shared_ptr<EmbedProvider> embedder_;
  Workspace workspace_;
  RagConfig rag_{.chunk_size_chars = 256, .chunk_overlap_pct = 0};
};

TEST_F(PipelineTest, IndexOneEmbedsInBatchesOfThirtyTwoAndStoresVectorsInChunkOrder) {
  const fs::path file = long_text("long.txt", 70);
  const auto token = CancelToken::make();
  ASSERT_TRUE(index_file(file, *token).has_value());

  const auto rows = stored_chunks(file);
  ASSERT_GT(rows.size(), 64u);
  const auto sizes = request_sizes();
  ASSERT_EQ(sizes.size(), (rows.size() + 31) / 32);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 32u);
  EXPECT_EQ(sizes.back(), rows.size() - 32 * (sizes.size() - 1));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].chunk_index, static_cast<std::int64_t>(i));
    EXPECT_EQ(rows[i].vector, FakeEmbedServer::vector_for(rows[i].text, kDim));
  }
  // The texts are sent as stored: no prefix, no instruction.
  EXPECT_EQ(server_.requests()[0].input[0], rows[0].text);
  auto record = get_file_record(*store_, file.string());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->chunk_count, static_cast<std::int64_t>(rows.size()));
  EXPECT_EQ(record->status, FileStatus::indexed);
}

TEST_F(PipelineTest, IndexOneRefusesAnswersThatDoNotFitAndStoresNothing) {
  struct Case {
    const char* name;
    int count_delta;
    std::size_t answer_dim;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"one vector short", -1, kDim, ErrorKind::provider_api,
       "provider 'ollama' returned an error: embed: expected 32 vectors, got 31"},
      {"one vector too many", 1, kDim, ErrorKind::provider_api,
       "provider 'ollama' returned an error: embed: expected 32 vectors, got 33"},
      {"wrong length", 0, 768, ErrorKind::embedding_dim_mismatch,
       "embedding dimension mismatch: workspace expects 8, got 768"},
  };
  const fs::path file = long_text("long.txt", 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_count_delta(c.count_delta);
    server_.set_answer_dimension(c.answer_dim);
    const auto token = CancelToken::make();
    Status done = index_file(file, *token);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), c.kind);
    EXPECT_EQ(app_error_fmt(done.error()), c.message);
    EXPECT_FALSE(get_file_record(*store_, file.string()).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM chunks"), 0);
  }
}

TEST_F(PipelineTest, CancelDuringAMiddleBatchKeepsTheOldRowsButDuringTheLastBatchStores) {
  const fs::path file = long_text("long.txt", 70);  // three batches
  {
    const auto token = CancelToken::make();
    ASSERT_TRUE(index_file(file, *token).has_value());
  }
  const auto before = stored_chunks(file);
  docs_.append("long.txt", "A new closing paragraph.\n");

  struct Case {
    const char* name;
    std::size_t held_batch;  // of the second indexing, counted from 1
    bool stored;
  };
  const Case cases[] = {{"second of three", 2, false}, {"last", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t already = server_.requests().size();
    server_.hold_request(already + c.held_batch);
    const auto token = CancelToken::make();
    Status done;
    std::thread indexing([&] { done = index_file(file, *token); });
    server_.wait_for_requests(already + c.held_batch);
    token->cancel();
    server_.release();
    indexing.join();
    if (c.stored) {
      EXPECT_TRUE(done.has_value());
      EXPECT_NE(stored_chunks(file).size(), 0u);
      EXPECT_NE(stored_chunks(file).back().text, before.back().text);
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error().kind(), ErrorKind::cancelled);
      EXPECT_EQ(server_.requests().size(), already + 2);  // the third request was never made
      const auto after = stored_chunks(file);
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after.back().text, before.back().text);
    }
  }
}

TEST_F(PipelineTest, FullContextStoresEmptyVectorsWithoutAProvider) {
  const auto token = CancelToken::make();
  ASSERT_TRUE(index_file(docs_.path(DocumentFolder::kPdf), *token, true).has_value());
  const auto rows = stored_chunks(docs_.path(DocumentFolder::kPdf));
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_TRUE(row.vector.empty());
  // The blank middle page gives no chunk; the others keep their page numbers.
  EXPECT_EQ(rows.front().page, 1);
  EXPECT_EQ(rows.back().page, 3);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PipelineTest, IndexOneFailsWithTheParsersErrorBeforeAnyRequest) {
  const auto token = CancelToken::make();
  Status done = index_file(docs_.path(DocumentFolder::kBroken), *token);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ErrorKind::parse_error);
  EXPECT_TRUE(server_.requests().empty());
}

// The write transaction must take the write lock when it begins, so a second writer waits instead of
// failing part-way; the statements SQLite runs are traced to see how it begins.
TEST_F(PipelineTest, IndexWritesBeginImmediateTransactions) {
  std::vector<std::string> statements;
  store_->with_connection([&](SqliteConnection& db) {
    sqlite3_trace_v2(
        db.raw(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) -> int {
          static_cast<std::vector<std::string>*>(ctx)->push_back(
              sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
          return 0;
        },
        &statements);
    return 0;
  });
  const auto token = CancelToken::make();
  ASSERT_TRUE(index_file(docs_.path(DocumentFolder::kMarkdown), *token).has_value());
  EXPECT_NE(std::find(statements.begin(), statements.end(), "BEGIN IMMEDIATE"), statements.end());
  EXPECT_EQ(std::find(statements.begin(), statements.end(), "BEGIN DEFERRED"), statements.end());
  EXPECT_EQ(std::find(statements.begin(), statements.end(), "BEGIN"), statements.end());
}

TEST_F(PipelineTest, RunSendsProgressAroundEveryFileAndRecordsTheBrokenOne) {
  auto stats = run();
  ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
  EXPECT_EQ(*stats, (IndexStats{5, 4, 0, 1}));

  const auto all = events_.events();
  const auto progress = named("indexing:progress");
  ASSERT_EQ(progress.size(), 2u * 5 + 1);
  EXPECT_TRUE(progress[0].payload["current_file"].is_null());
  EXPECT_EQ(progress[0].payload["total"], 5);
  EXPECT_EQ(to_json_text(progress.back().payload),
            R"({"workspace_id":"ws-1","total":5,"processed":5,"current_file":)" +
                to_json_text(progress.back().payload["current_file"]) +
                R"(,"skipped":0,"indexed":4,"errors":1})");
  for (std::size_t i = 1; i < progress.size(); i += 2) {
    SCOPED_TRACE(i);
    // Before and after one file: the same file, processed up by one.
    EXPECT_EQ(progress[i].payload["current_file"], progress[i + 1].payload["current_file"]);
    EXPECT_EQ(progress[i].payload["processed"].get<int>() + 1,
              progress[i + 1].payload["processed"].get<int>());
  }
  // The file error comes between the two progress events of the broken file.
  const auto errors = named("indexing:file_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload["file"], DocumentFolder::kBroken);
  auto at = std::find_if(all.begin(), all.end(), [](auto& e) { return e.event == "indexing:file_error"; });
  ASSERT_NE(at, all.begin());
  EXPECT_EQ((at - 1)->payload["current_file"], DocumentFolder::kBroken);
  EXPECT_EQ((at - 1)->payload["errors"], 0);
  EXPECT_EQ((at + 1)->payload["errors"], 1);

  auto broken = get_file_record(*store_, docs_.path(DocumentFolder::kBroken).string());
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->status, FileStatus::error);
  EXPECT_EQ(broken->error, errors[0].payload["error"].get<std::string>());
  // The subfolder's file is shown relative to the folder source.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                          [](auto& e) { return e.payload["current_file"] == DocumentFolder::kText; }));
}

TEST_F(PipelineTest, SecondRunSkipsUnchangedFilesAndRetriesTheFailedOne) {
  ASSERT_TRUE(run().has_value());
  const std::size_t requests = server_.requests().size();
  // A new modification time with the same bytes is no change.
  fs::last_write_time(docs_.path(DocumentFolder::kMarkdown),
                      fs::file_time_type::clock::now() + std::chrono::hours(1));

  auto second = run();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, (IndexStats{5, 0, 4, 1}));
  EXPECT_EQ(server_.requests().size(), requests);
  EXPECT_EQ(named("indexing:progress").size(), 2u * (2 * 5 + 1));

  docs_.append(DocumentFolder::kMarkdown, "\nA new line about lighthouses.\n");
  auto third = run();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, (IndexStats{5, 1, 3, 1}));
}

TEST_F(PipelineTest, ForceIndexesEveryFileAgain) {
  ASSERT_TRUE(run().has_value());
  auto forced = run(true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(*forced, (IndexStats{5, 4, 0, 1}));
}

TEST_F(PipelineTest, CancelledBeforeTheFirstFileSendsOnlyTheFirstEvent) {
  const auto token = CancelToken::make();
  token->cancel();
  auto stats = run(false, token);
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(named("indexing:progress").size(), 1u);
}

TEST_F(PipelineTest, NoFilesGivesOneEventAndZeroCounts) {
  fs::create_directories(docs_.root() / "empty");
  workspace_.sources = {WorkspaceSource{SourceKind::folder, (docs_.root() / "empty").string(), {}}};
  auto stats = run();
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, (IndexStats{0, 0, 0, 0}));
  ASSERT_EQ(named("indexing:progress").size(), 1u);
}

TEST_F(PipelineTest, EmbeddingsModeWithoutAProviderFails) {
  embedder_.reset();
  auto stats = run();
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(app_error_fmt(stats.error()), "embeddings retrieval mode requires an embed provider");
  EXPECT_TRUE(events_.events().empty());
}

}  // namespace
}  // namespace tovik
