// The indexing pass over real documents and a real index database, with embeddings from a loopback
// Ollama-style server: one file end to end (batches, vector checks, cancellation, the write transaction),
// and the loop over a folder (skip rule, events in order, force, failures).
#include "indexer/pipeline.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/path_key.hpp"
#include "indexer/pipeline_fixture.hpp"
#include "llm/factory.hpp"
#include "rag/retriever.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/stats.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

class PipelineTest : public testing_support::PipelineFixture {
 protected:
  Result<IndexStats> run(bool force = false, CancelTokenPtr token = CancelToken::make()) {
    PipelineInput pass = input(std::move(token), force);
    return run_pipeline(pass);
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
  auto record = get_file_record(*store_, file.string()).value();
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
    EXPECT_FALSE(get_file_record(*store_, file.string()).value().has_value());
    EXPECT_EQ(count("SELECT count(*) FROM chunks"), 0);
  }
}

// A cancel while any batch is embedded, the last one included, stores nothing of the file: no further
// request is made and the file keeps its old rows.
TEST_F(PipelineTest, CancelDuringAnyBatchKeepsTheOldRows) {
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
  };
  const Case cases[] = {{"second of three", 2}, {"last", 3}};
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
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), ErrorKind::cancelled);
    EXPECT_EQ(server_.requests().size(), already + c.held_batch);  // no request after the cancel
    const auto after = stored_chunks(file);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back().text, before.back().text);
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

  auto broken = get_file_record(*store_, docs_.path(DocumentFolder::kBroken).string()).value();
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

// Cancels its run's token once the given number of progress events has gone out.
class CancellingSink final : public EventSink {
 public:
  CancellingSink(CancelTokenPtr token, int cancel_at) : token_(std::move(token)), cancel_at_(cancel_at) {}
  void emit(std::string_view event, const Json&) override {
    if (event == "indexing:progress" && ++progress_ == cancel_at_) token_->cancel();
  }

 private:
  CancelTokenPtr token_;
  int cancel_at_;
  int progress_ = 0;
};

// How each run ended is what the workspace's stats say when the program opens the index again, whatever
// the files alone suggest: a run cancelled after two files has indexed files and the latest time, yet
// did not finish.
TEST_F(PipelineTest, TheIndexRecordsHowTheLatestRunEnded) {
  const auto finished_after_reopen = [&] {
    auto reopened = open_index_db(docs_.root() / "data");
    EXPECT_TRUE(reopened.has_value());
    auto stats = index_stats(*reopened);
    EXPECT_TRUE(stats.has_value());
    return stats ? workspace_stats_to_json(*stats) : Json();
  };
  EXPECT_TRUE(finished_after_reopen()["last_run_finished"].is_null());

  // The first event, then two per file: cancelled as the second file is done.
  const auto token = CancelToken::make();
  CancellingSink sink(token, 5);
  auto cancelled =
      run_pipeline(PipelineInput{sink, workspace_.id, workspace_, *store_, embedder_, rag_, token, true});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::cancelled);
  Json stats = finished_after_reopen();
  EXPECT_GE(stats["indexed_files"].get<int>(), 1);
  EXPECT_LT(stats["indexed_files"].get<int>(), 4);
  EXPECT_FALSE(stats["last_indexed_at"].is_null());
  EXPECT_EQ(stats["last_run_finished"], false);

  // A run that ends with a failed file has still finished.
  ASSERT_TRUE(run().has_value());
  stats = finished_after_reopen();
  EXPECT_EQ(stats["error_files"], 1);
  EXPECT_EQ(stats["last_run_finished"], true);

  const auto stopped = CancelToken::make();
  stopped->cancel();
  ASSERT_FALSE(run(false, stopped).has_value());
  EXPECT_EQ(finished_after_reopen()["last_run_finished"], false);

  // A run refused before it starts (no provider in the embeddings mode) touches nothing and is no run.
  ASSERT_TRUE(run().has_value());
  embedder_.reset();
  ASSERT_FALSE(run().has_value());
  EXPECT_EQ(finished_after_reopen()["last_run_finished"], true);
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

namespace tovik {
namespace {

class PipelineRowsTest : public PipelineTest {
 protected:
  std::vector<std::string> file_paths() {
    auto paths = list_file_paths(*store_);
    EXPECT_TRUE(paths.has_value());
    return paths.value_or(std::vector<std::string>{});
  }
  std::int64_t count_for(std::string_view sql, const std::string& value) {
    return store_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare(sql);
      if (!stmt || !stmt->bind(1, std::string_view(value))) return std::int64_t{-1};
      return stmt->step().value_or(false) ? stmt->column_int64(0) : std::int64_t{-1};
    });
  }
  std::string first_chunk_of(const fs::path& path) {
    return store_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare("SELECT id FROM chunks WHERE file_path = ?1 ORDER BY chunk_index LIMIT 1");
      EXPECT_TRUE(stmt && stmt->bind(1, std::string_view(path.string())));
      return stmt->step().value_or(false) ? stmt->column_text(0) : std::string();
    });
  }
  std::vector<FakeEventSink::Emitted> named_after(std::string_view name, std::size_t from) const {
    std::vector<FakeEventSink::Emitted> out;
    const auto all = events_.events();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].event == name) out.push_back(all[i]);
    return out;
  }
  void exec(const std::string& sql) {
    store_->with_connection([&](SqliteConnection& db) { ASSERT_TRUE(db.exec(sql).has_value()) << sql; });
  }
};

// Links out of the workspace (one to the process environment, where API tokens live; one to a private
// file) and a NUL-filled ".txt" are reported one by one; their text reaches neither the embedding
// provider nor the database, also where an earlier run had stored a link's text.
TEST_F(PipelineRowsTest, HostileFilesAreReportedAndTheirTextIsNowhere) {
  const std::string secret = "PRIVATE-KEY-7f3a9c";
  const fs::path outside = docs_.root() / "outside" / "id_rsa";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << secret << " and more key material\n";
  fs::create_symlink("/proc/self/environ", docs_.docs() / "env.txt");
  fs::create_symlink(outside, docs_.docs() / "notes.txt");
  docs_.write("zeros.txt", std::string(2 * 1024 * 1024, '\0'));
  // What an earlier run stored under the link to the private file.
  const std::string link = (docs_.docs() / "notes.txt").string();
  exec("INSERT INTO files (path, hash, size, mtime, status) VALUES ('" + link + "', 'h', 1, 1, 'indexed')");
  exec("INSERT INTO chunks (id, file_path, file_hash, chunk_index, text, vector) VALUES ('old-1', '" + link +
       "', 'h', 0, '" + secret + "', x'')");
  exec("INSERT INTO chunks_fts (id, text) VALUES ('old-1', '" + secret + "')");

  auto stats = run();
  ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
  EXPECT_EQ(*stats, (IndexStats{8, 4, 0, 4}));
  std::map<std::string, std::string> reported;
  for (const auto& e : named("indexing:file_error")) reported[e.payload["file"]] = e.payload["error"];
  EXPECT_EQ(reported["env.txt"], "invalid path: env.txt points outside the workspace");
  EXPECT_EQ(reported["notes.txt"], "invalid path: notes.txt points outside the workspace");
  EXPECT_EQ(reported["zeros.txt"],
            "parse error in " + docs_.path("zeros.txt").string() + ": not a text file");

  for (const auto& request : server_.requests()) {
    for (const auto& text : request.input) {
      EXPECT_EQ(text.find(secret), std::string::npos);
      EXPECT_EQ(text.find("PATH="), std::string::npos);
      EXPECT_EQ(text.find('\0'), std::string::npos);
    }
  }
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE instr(text, ?1) > 0", secret), 0);
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks_fts WHERE instr(text, ?1) > 0", secret), 0);
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE instr(text, ?1) > 0", "PATH="), 0);
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1", link), 0);
  EXPECT_EQ(count_for("SELECT count(*) FROM files WHERE path = ?1 AND status = 'error' AND hash = ''", link),
            1);
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE instr(text, ?1) > 0", std::string(1, '\0')), 0);
}

// A file deleted from the folder and one moved within it: the next run removes every row of the old
// paths (chunks, full-text rows, vectors, graph links, entities left with no chunk) and indexes the moved
// file under its new path. A source folder that is missing as a whole removes nothing and is reported.
TEST_F(PipelineRowsTest, DeletedAndMovedFilesLeaveTheIndexButAMissingDiskKeepsIt) {
  ASSERT_TRUE(run().has_value());
  const fs::path deleted = docs_.path(DocumentFolder::kMarkdown);
  const fs::path moved = docs_.path(DocumentFolder::kDocx);
  const fs::path moved_to = docs_.path("archive/table.docx");
  const std::string gone_chunk = first_chunk_of(deleted);
  const std::string kept_chunk = first_chunk_of(docs_.path(DocumentFolder::kPdf));
  ASSERT_FALSE(gone_chunk.empty());
  ASSERT_FALSE(kept_chunk.empty());
  // A graph over the chunks: "only" is mentioned by the deleted file alone, "shared" by both files,
  // "target" only as the end of a relation first extracted from the deleted file.
  exec(
      "INSERT INTO kg_entities (id, key, name) VALUES ('e-only', 'only', 'Only'), ('e-shared', 'shared', "
      "'Shared'), ('e-target', 'target', 'Target'), ('e-other', 'other', 'Other')");
  exec("INSERT INTO kg_mentions (entity_id, chunk_id) VALUES ('e-only', '" + gone_chunk +
       "'), ('e-shared', '" + gone_chunk + "'), ('e-shared', '" + kept_chunk + "'), ('e-other', '" +
       kept_chunk + "')");
  exec(
      "INSERT INTO kg_relations (id, source_id, target_id, label, evidence_chunk_id) VALUES ('r-gone', "
      "'e-shared', 'e-target', 'uses', '" +
      gone_chunk + "'), ('r-kept', 'e-shared', 'e-other', 'has', '" + kept_chunk + "')");
  exec("INSERT INTO kg_processed_chunks (chunk_id, processed_at) VALUES ('" + gone_chunk + "', 1)");

  fs::remove(deleted);
  fs::create_directories(moved_to.parent_path());
  fs::rename(moved, moved_to);
  // A second folder source on a disk that is not mounted, with rows from an earlier run.
  const fs::path unmounted = docs_.root() / "usb" / "docs";
  workspace_.sources.push_back(WorkspaceSource{SourceKind::folder, unmounted.string(), {}});
  const std::string on_disk = (unmounted / "kept.md").string();
  exec("INSERT INTO files (path, hash, size, mtime, status) VALUES ('" + on_disk +
       "', 'h', 1, 1, 'indexed')");
  exec("INSERT INTO chunks (id, file_path, file_hash, chunk_index, text, vector) VALUES ('usb-1', '" +
       on_disk + "', 'h', 0, 'kept text', x'')");
  exec("INSERT INTO chunks_fts (id, text) VALUES ('usb-1', 'kept text')");

  const std::size_t mark = events_.events().size();
  auto stats = run();
  ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
  EXPECT_EQ(*stats, (IndexStats{4, 1, 2, 1}));  // the moved file is new; the broken PDF fails again

  const std::vector<std::string> want = {
      on_disk, docs_.path("archive/table.docx").string(), docs_.path(DocumentFolder::kBroken).string(),
      docs_.path(DocumentFolder::kPdf).string(), docs_.path(DocumentFolder::kText).string()};
  std::vector<std::string> sorted_want = want;
  std::sort(sorted_want.begin(), sorted_want.end());
  EXPECT_EQ(file_paths(), sorted_want);
  for (const fs::path& old : {deleted, moved}) {
    SCOPED_TRACE(old.string());
    EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1", old.string()), 0);
  }
  EXPECT_GT(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1", moved_to.string()), 0);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE id NOT IN (SELECT id FROM chunks)"), 0);
  auto all = list_all_chunks(*store_);
  ASSERT_TRUE(all.has_value());
  for (const auto& chunk : *all) EXPECT_NE(chunk.file_path, deleted.string());
  // The graph: the deleted file's links are gone, and so are the entities that only it held.
  std::vector<std::string> entities;
  store_->with_connection([&](SqliteConnection& db) {
    auto stmt = db.prepare("SELECT id FROM kg_entities ORDER BY id");
    while (stmt && stmt->step().value_or(false)) entities.push_back(stmt->column_text(0));
  });
  EXPECT_EQ(entities, (std::vector<std::string>{"e-other", "e-shared"}));
  EXPECT_EQ(count("SELECT count(*) FROM kg_relations"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM kg_mentions"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM kg_processed_chunks"), 0);
  // The missing disk is reported, once, by its path; its rows stay.
  const auto errors = named_after("indexing:file_error", mark);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].payload["file"], unmounted.string());
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1", on_disk), 1);
  // The counts the workspace view shows are those of the files on disk (and the kept disk).
  auto counts = index_stats(*store_);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->file_count, 5u);
}

// A files row that cannot be read (as a locked or damaged database gives) is an error for that file:
// it is reported and left for the next run, never embedded again as if it were new.
TEST_F(PipelineRowsTest, AnUnreadableRowIsAFileErrorNotANewFile) {
  ASSERT_TRUE(run().has_value());
  const std::string md = docs_.path(DocumentFolder::kMarkdown).string();
  exec("UPDATE files SET size = 'big' WHERE path = '" + md + "'");
  const std::size_t requests = server_.requests().size();
  const std::size_t mark = events_.events().size();
  auto stats = run();
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, (IndexStats{5, 0, 3, 2}));
  EXPECT_EQ(server_.requests().size(), requests);  // nothing embedded
  const auto errors = named_after("indexing:file_error", mark);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const auto& e) {
    return e.payload["file"] == DocumentFolder::kMarkdown &&
           e.payload["error"].template get<std::string>().starts_with("sqlite: ");
  }));
  EXPECT_GT(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1", md), 0);  // its chunks stay
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// Two files whose Latin-1 names differ only in a byte that is not UTF-8 are indexed as two files, each
// with its own text, and both runs after it find them unchanged.
TEST_F(PipelineRowsTest, NamesThatAreNotUtf8AreTwoIndexedFiles) {
  docs_.write("caf\xE9.txt", "The first cafe sells harbour maps.\n");
  docs_.write("caf\xE8.txt", "The second cafe sells lighthouse postcards.\n");
  auto stats = run();
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, (IndexStats{7, 6, 0, 1}));
  const std::string acute = path_key(docs_.docs() / "caf\xE9.txt");
  const std::string grave = path_key(docs_.docs() / "caf\xE8.txt");
  ASSERT_NE(acute, grave);
  EXPECT_EQ(count_for("SELECT count(*) FROM chunks WHERE file_path = ?1 AND instr(text, 'harbour maps') > 0",
                      acute),
            1);
  EXPECT_EQ(
      count_for("SELECT count(*) FROM chunks WHERE file_path = ?1 AND instr(text, 'postcards') > 0", grave),
      1);
  EXPECT_EQ(chunk_file_name(acute), "caf\uFFFD.txt");
  auto again = run();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, (IndexStats{7, 0, 6, 1}));
}

}  // namespace
}  // namespace tovik
