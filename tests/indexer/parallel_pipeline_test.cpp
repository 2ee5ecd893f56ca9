// Parsing ahead on several workers must not change what a run stores or sends: the same fixture tree
// goes through the same series of runs (first run, edits and a deletion, the deleted file back, a forced
// run, a cancelled run and the run that finishes it) once with every file parsed in its turn and then
// with several workers. With workers a file still being parsed when its turn comes is passed by and
// stored once ready, so the order of files may differ: every table of the index database (rows sorted,
// chunk ids hidden), each file's events, the final counts, the statistics and the embedding requests
// must come out the same. Of the cancelled run only its answer is compared, since which files it reached
// depends on that order; the run after it must leave the same database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/pipeline.hpp"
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
constexpr int kIndexedAtColumn = 4;  // files: path, hash, size, mtime, indexed_at, ...

// The columns that hold a time of day: the indexing time of a file, the start and end of the latest run.
bool time_column(std::string_view table, int column) {
  if (table == "files") return column == kIndexedAtColumn;
  return table == "last_index_run" && (column == 2 || column == 3);  // slot, run, started_at, ended_at, ...
}
constexpr std::size_t kCancelledRun = 4;

// Records every event and cancels the run's token when the given progress event goes out, so that a
// cancellation lands at the same point of the loop however the files were parsed.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    lines.push_back(std::string(event) + " " + payload.dump());
    if (event == "indexing:progress" && ++progress == cancel_at && token) token->cancel();
  }
  std::vector<std::string> lines;
  std::size_t progress = 0;
  std::size_t cancel_at = 0;
  CancelTokenPtr token;
};

// What one run left behind.
struct RunOutcome {
  std::string stats;  // the IndexStats as JSON, or the error
  std::vector<std::string> events;
  std::vector<std::vector<std::string>> requests;  // texts of each embedding request
  std::map<std::string, std::vector<std::string>> tables;
  bool operator==(const RunOutcome&) const = default;
};

// The run as far as it does not depend on the order files were stored in: the file errors and the files
// each progress event named, sorted; the last progress event's counts; the requests sorted; every table but
// the full-text index's own (whose pages follow the order rows came in), rows sorted with chunk ids hidden.
RunOutcome order_free(RunOutcome run) {
  RunOutcome out;
  out.stats = run.stats;
  std::string last_progress;
  const std::regex counts(R"re("(processed|skipped|indexed|errors)":[0-9]+)re");
  for (const std::string& line : run.events) {
    if (line.starts_with("indexing:progress")) {
      last_progress = line;
      out.events.push_back(std::regex_replace(line, counts, "\"$1\":_"));
    } else {
      out.events.push_back(line);
    }
  }
  std::sort(out.events.begin(), out.events.end());
  const std::regex current_file(R"re("current_file":"[^"]*")re");
  out.events.push_back(std::regex_replace(last_progress, current_file, "\"current_file\":_"));
  out.requests = std::move(run.requests);
  std::sort(out.requests.begin(), out.requests.end());
  const std::regex id("id[0-9]+");
  for (auto& [name, lines] : run.tables) {
    if (name.starts_with("chunks_fts_")) continue;
    for (std::string& line : lines) line = std::regex_replace(line, id, "id");
    std::sort(lines.begin(), lines.end());
    out.tables[name] = std::move(lines);
  }
  return out;
}

std::string body(int seed, int paragraphs) {
  std::string out;
  for (int i = 0; i < paragraphs; ++i) {
    out += "Section " + std::to_string(seed) + "." + std::to_string(i) +
           " records the harbour's tides, cranes and the night shift at berth " +
           std::to_string(seed * 7 + i) + ". " +
           std::string(static_cast<std::size_t>(40 + (seed * 13 + i) % 90), 'q') + " end.\n\n";
  }
  return out;
}

class ParallelPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    auto embedder = build_embed_provider(settings, secrets_, "ollama");
    ASSERT_TRUE(embedder.has_value());
    embedder_ = *embedder;
  }

  fs::path docs() const { return docs_.root() / "docs"; }

  void write(const std::string& relative, const std::string& bytes) {
    const fs::path full = docs() / relative;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Whole seconds are stored; a tree written twice must not differ by the clock.
    fs::last_write_time(full, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
  }
  void copy_fixture(const std::string& fixture, const std::string& relative) {
    std::ifstream in(fs::path(TOVIK_TEST_FIXTURES_DIR) / "indexer" / fixture, std::ios::binary);
    write(relative, std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // Three dozen files of every kind: several that take more than one embedding batch, broken and
  // unreadable ones, an empty one, a file of blanks, two files with the same bytes, a picked file that
  // also lies in the folder.
  void build_tree() {
    fs::remove_all(docs());
    fs::create_directories(docs());
    for (int i = 0; i < 24; ++i) {
      const std::string dir = "part" + std::to_string(i % 4) + "/";
      write(dir + "doc" + std::to_string(i) + (i % 2 ? ".md" : ".txt"), body(i, 3 + (i * 11) % 80));
    }
    copy_fixture("three_pages_blank_middle.pdf", "report.pdf");
    copy_fixture("two_paragraphs_and_table.docx", "table.docx");
    copy_fixture("sample.md", "notes.md");
    copy_fixture("sample.md", "copy of notes.md");
    copy_fixture("crlf_spacing.txt", "sub/spacing.txt");
    copy_fixture("truncated.pdf", "broken.pdf");
    copy_fixture("not_a_zip.docx", "bad.docx");
    copy_fixture("latin1.txt", "sub/latin1.txt");
    copy_fixture("whitespace_only.txt", "blank.txt");
    copy_fixture("hyperlink_only.docx", "links.docx");
    write("empty.txt", "");
    write("ignored.png", "not indexed");
  }

  // Every table, shadow tables of the full-text index included, in row-id order. Chunk ids are random,
  // so each id is replaced by the order of its first appearance; times only show whether set.
  std::map<std::string, std::vector<std::string>> dump(const IndexStore& store) {
    return store.with_connection([&](SqliteConnection& db) {
      std::map<std::string, std::vector<std::string>> out;
      std::map<std::string, std::string> ids;
      const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
      std::vector<std::string> names;
      auto list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
      EXPECT_TRUE(list.has_value());
      while (list->step().value_or(false)) names.push_back(list->column_text(0));
      for (const std::string& name : names) {
        auto rows = db.prepare("SELECT * FROM \"" + name + "\" ORDER BY rowid");
        if (!rows) rows = db.prepare("SELECT * FROM \"" + name + "\" ORDER BY 1");
        EXPECT_TRUE(rows.has_value()) << name;
        if (!rows) continue;
        auto& lines = out[name];
        while (rows->step().value_or(false)) {
          std::string line;
          for (int c = 0; c < rows->column_count(); ++c) {
            std::string value;
            if (rows->is_null(c)) {
              value = "NULL";
            } else if (time_column(name, c)) {
              value = "set";
            } else if (rows->column_type(c) == SqliteType::blob) {
              value = "x" + rows->column_blob(c);
            } else {
              value = rows->column_text(c);
              if (std::regex_match(value, uuid)) {
                value = ids.emplace(value, "id" + std::to_string(ids.size())).first->second;
              }
            }
            line += value + "|";
          }
          lines.push_back(std::move(line));
        }
      }
      return out;
    });
  }

  // The whole series of runs with `workers` parsing threads, each run's outcome in order.
  std::vector<RunOutcome> series(std::size_t workers) {
    build_tree();
    const fs::path data = docs_.root() / ("data-" + std::to_string(workers) + "-" + std::to_string(++round_));
    auto opened = open_index_db(data);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return {};
    IndexStore store = std::move(*opened);
    Workspace workspace;
    workspace.id = "ws-par";
    const std::string root = fs::canonical(docs()).string();
    workspace.sources = {
        WorkspaceSource{SourceKind::files, "", {root + "/notes.md", root + "/part1/doc1.md"}},
        WorkspaceSource{SourceKind::folder, root, {}}};
    workspace.embedding_provider = "ollama";
    workspace.embedding_dim = kDim;

    std::vector<RunOutcome> outcomes;
    const auto run = [&](bool force, std::size_t cancel_at) {
      RecordingSink sink;
      sink.token = CancelToken::make();
      sink.cancel_at = cancel_at;
      const std::size_t before = server_.requests().size();
      PipelineInput input{sink, workspace.id, workspace, store, embedder_, rag_, sink.token, force};
      input.workers = workers;
      auto stats = run_pipeline(input);
      RunOutcome outcome;
      outcome.stats = stats ? index_stats_to_json(*stats).dump() : app_error_fmt(stats.error());
      outcome.events = std::move(sink.lines);
      const auto requests = server_.requests();
      for (std::size_t i = before; i < requests.size(); ++i) outcome.requests.push_back(requests[i].input);
      outcome.tables = dump(store);
      outcomes.push_back(std::move(outcome));
    };

    run(false, 0);
    fs::remove(docs() / "part2" / "doc6.txt");
    write("part3/doc7.md", body(70, 12));
    write("blank.txt", "no longer blank\n");
    run(false, 0);
    write("part2/doc6.txt", body(6, 3 + (6 * 11) % 80));  // the deleted file comes back
    run(false, 0);
    run(true, 0);
    run(true, 22);  // cancelled as the eleventh file starts: parsed (maybe ahead) but never embedded
    run(false, 0);  // and finished afterwards
    return outcomes;
  }

  DocumentFolder docs_;
  FakeEmbedServer server_{kDim};
  FakeSecretStore secrets_;
  std::shared_ptr<EmbedProvider> embedder_;
  RagConfig rag_{.chunk_size_chars = 256, .chunk_overlap_pct = 10};
  int round_ = 0;
};

TEST_F(ParallelPipelineTest, WorkersStoreAndSendWhatTheSequentialRunDoes) {
  const std::vector<RunOutcome> sequential = series(1);
  ASSERT_EQ(sequential.size(), 6u);

  // The fixture exercises what it claims to: failures, batches, skips, the removal and the cancellation.
  EXPECT_EQ(sequential[0].stats, R"({"total":35,"indexed":30,"skipped":0,"errors":5})");
  // The deleted file's row goes with the second run and is back after the third.
  EXPECT_EQ(sequential[1].tables.at("files").size() + 1, sequential[0].tables.at("files").size());
  EXPECT_EQ(sequential[2].tables.at("files").size(), sequential[0].tables.at("files").size());
  EXPECT_EQ(sequential[kCancelledRun].stats, "operation cancelled");
  // Each run replaces the record of the one before with its own end.
  EXPECT_EQ(sequential[kCancelledRun].tables.at("last_index_run"),
            std::vector<std::string>{"1|5|set|set|cancelled|"});
  EXPECT_EQ(sequential.back().tables.at("last_index_run"), std::vector<std::string>{"1|6|set|set|complete|"});
  std::size_t largest = 0;
  for (const auto& request : sequential[0].requests) largest = std::max(largest, request.size());
  EXPECT_EQ(largest, kEmbedBatchSize);

  for (const std::size_t workers : {8u, 3u, 8u, 2u, 8u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const std::vector<RunOutcome> parallel = series(workers);
    ASSERT_EQ(parallel.size(), sequential.size());
    for (std::size_t run = 0; run < sequential.size(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      EXPECT_EQ(parallel[run].stats, sequential[run].stats);
      if (run == kCancelledRun) continue;
      const RunOutcome want = order_free(sequential[run]);
      const RunOutcome got = order_free(parallel[run]);
      EXPECT_EQ(got.events, want.events);
      EXPECT_EQ(got.requests, want.requests);
      EXPECT_EQ(got.tables, want.tables);
    }
  }
}

}  // namespace
}  // namespace tovik
