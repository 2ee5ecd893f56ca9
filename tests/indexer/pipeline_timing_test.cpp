// The indexing pass against files that change under it and documents that take too long: what the walk
// hashed is what is parsed (a file swapped between the walk and the parse, at the pass's own test hook,
// is refused and never read), a cancel during a slow PDF ends the run at once, and files past the text
// limit are refused by name. Embeddings come from a loopback Ollama-style server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>

#include "indexer/pdf_helpers.hpp"
#include "indexer/pipeline_fixture.hpp"
#include "support/child_processes.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"
#include "support/pdf_maker.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::DocumentFolder;

class PipelineTimingTest : public testing_support::PipelineFixture {
 protected:
  // The file errors sent since the first `from` events.
  std::map<std::string, std::string> file_errors(std::size_t from = 0) const {
    std::map<std::string, std::string> out;
    const auto events = events_.events();
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].event == "indexing:file_error")
        out[events[i].payload["file"]] = events[i].payload["error"];
    }
    return out;
  }

  // Whether `text` went to the embedding provider or into the index.
  bool anywhere(const std::string& text) {
    for (const auto& request : server_.requests()) {
      for (const auto& sent : request.input) {
        if (sent.find(text) != std::string::npos) return true;
      }
    }
    return store_->with_connection([&](SqliteConnection& db) {
      for (const char* sql : {"SELECT count(*) FROM chunks WHERE instr(text, ?1) > 0",
                              "SELECT count(*) FROM chunks_fts WHERE instr(text, ?1) > 0"}) {
        auto stmt = db.prepare(sql);
        EXPECT_TRUE(stmt && stmt->bind(1, std::string_view(text)));
        if (stmt->step().value_or(false) && stmt->column_int64(0) != 0) return true;
      }
      return false;
    });
  }

  std::int64_t chunks_of(const fs::path& path) {
    return store_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare("SELECT count(*) FROM chunks WHERE file_path = ?1");
      EXPECT_TRUE(stmt && stmt->bind(1, std::string_view(path.string())));
      return stmt->step().value_or(false) ? stmt->column_int64(0) : std::int64_t{-1};
    });
  }
};

// Between the walk (which hashed every file) and the parse, files are put in other files' places: links
// out of the workspace and into /proc, FIFOs in place of a DOCX and a PDF (whose open would hang), a new
// file renamed over one that was found, a file that grew. Each is that file's error, nothing of the
// files behind the links reaches the provider or the index, and the run ends; the same with the files
// parsed ahead on workers or each in its turn.
TEST_F(PipelineTimingTest, FilesSwappedAfterTheWalkAreRefusedAndNeverRead) {
  const std::string secret = "SWAPPED-SECRET-51c2";
  const fs::path outside = docs_.root() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "private.txt") << secret << " private key material\n";
  struct Swap {
    std::string name;
    std::function<void(const fs::path&)> swap;
    std::string error;  // {path} stands for the file's path
  };
  const auto replace_with_link = [](const fs::path& target) {
    return [target](const fs::path& file) {
      fs::remove(file);
      fs::create_symlink(target, file);
    };
  };
  const auto replace_with_fifo = [](const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  };
  const std::vector<Swap> swaps = {
      {"link_out.txt", replace_with_link(outside / "private.txt"),
       "invalid path: {path} was replaced by a link"},
      {"status.txt", replace_with_link("/proc/self/status"), "invalid path: {path} was replaced by a link"},
      {"pipe.docx", replace_with_fifo, "invalid path: {path} is not a regular file"},
      {"pipe.pdf", replace_with_fifo, "invalid path: {path} is not a regular file"},
      {"renamed_over.md",
       [&](const fs::path& file) {
         std::ofstream(outside / "other.md") << secret << " in another file\n";
         fs::rename(outside / "other.md", file);
       },
       "invalid path: {path} was replaced by another file after it was found"},
      {"grown.txt",
       [&](const fs::path& file) { std::ofstream(file, std::ios::app) << secret << " appended\n"; },
       "io: {path} changed after it was found; it is read again on the next run"},
  };
  for (const std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    for (const Swap& swap : swaps) {
      fs::remove(docs_.path(swap.name));
      docs_.write(swap.name, "The original " + swap.name + " as the walk found it.\n");
    }
    const std::size_t events_before = events_.events().size();
    PipelineInput run = input();
    run.workers = workers;
    run.after_collect = [&](const SourceScan& scan) {
      ASSERT_EQ(scan.files.size(), 5u + swaps.size());
      for (const Swap& swap : swaps) swap.swap(docs_.path(swap.name));
    };
    auto stats = run_pipeline(run);
    ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
    // The five documents of the folder are indexed but for its broken PDF.
    EXPECT_EQ(*stats, (IndexStats{11, 4, 0, 7}));
    ASSERT_GT(events_.events().size(), events_before);
    const auto reported = file_errors();
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(swap.name);
      std::string want = swap.error;
      want.replace(want.find("{path}"), 6, docs_.path(swap.name).string());
      EXPECT_EQ(reported.at(swap.name), want);
      EXPECT_EQ(chunks_of(docs_.path(swap.name)), 0);
    }
    EXPECT_FALSE(anywhere(secret));
    EXPECT_FALSE(anywhere("VmRSS"));
  }
}

// A page poppler would take half a minute for is being read when the run is cancelled: the run ends at
// once (the helper reading it is killed, not waited for) and stores nothing of that file.
TEST_F(PipelineTimingTest, CancelDuringASlowPdfEndsTheRunAtOnce) {
  docs_.write("slow.pdf", testing_support::pdf_document({testing_support::runs_at_one_spot(20'000)}));
  const CancelTokenPtr token = CancelToken::make();
  PipelineInput run = input(token);
  auto ran = std::async(std::launch::async, [&] { return run_pipeline(run); });
  const pid_t busy = testing_support::wait_for_busy_child("tovik-pdf-text", 0.3);
  ASSERT_NE(busy, 0) << "no helper got to work";
  const auto cancelled_at = std::chrono::steady_clock::now();
  token->cancel();
  ASSERT_EQ(ran.wait_for(60s), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - cancelled_at;
  auto stats = ran.get();
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().kind(), ErrorKind::cancelled);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(testing_support::has_ended(busy));
  EXPECT_EQ(chunks_of(docs_.path("slow.pdf")), 0);
}

// A file with more text than one file may hold is refused by name, the limit in the message, before
// any of it is embedded; the other files are indexed.
TEST_F(PipelineTimingTest, FilesPastTheTextLimitAreRefusedByName) {
  std::string big;
  while (big.size() <= 64 * 1024)
    big += "A sentence about the harbour that repeats until the file is large.\n";
  docs_.write("big.txt", big);
  PipelineInput run = input();
  run.limits.text_bytes = 64 * 1024;
  auto stats = run_pipeline(run);
  ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
  EXPECT_EQ(*stats, (IndexStats{6, 4, 0, 2}));
  EXPECT_EQ(
      file_errors().at("big.txt"),
      "parse error in " + docs_.path("big.txt").string() +
          ": the file holds more than 64 KiB of text, the most one file may hold; split it into smaller "
          "files to index it (not read again until the file changes)");
  EXPECT_FALSE(anywhere("repeats until the file is large"));
}

// A PDF whose page runs past its time does not hold up the files after it: they are stored while it is
// still being read, and its failure comes last. The failure is remembered with the file's content, so
// the next run passes it by without reading it, until the file changes.
TEST_F(PipelineTimingTest, AFileThatHitsABoundIsPassedByThenRememberedUntilItChanges) {
  for (int i = 0; i < 30; ++i) docs_.write("more/note" + std::to_string(i) + ".txt", "A short note.\n");
  const std::string slow = docs_.path("slow.pdf").string();
  docs_.write("slow.pdf", testing_support::pdf_document({testing_support::runs_at_one_spot(20'000)}));
  // Picked first, so that every other file comes after it in the list.
  workspace_.sources.insert(workspace_.sources.begin(), WorkspaceSource{SourceKind::files, "", {slow}});
  PdfHelpers helpers;
  std::size_t from = 0;
  const auto pass = [&] {
    from = events_.events().size();
    PipelineInput run = input(CancelToken::make(), false);
    run.workers = 4;
    run.limits.page_time = 3s;  // far longer than the other files take, even on a busy machine
    run.pdf = &helpers;
    return run_pipeline(run);
  };
  const std::string failure = "parse error in " + slow +
                              ": PDF text extraction took too long: page 1 gave no text within 3 s "
                              "(not read again until the file changes)";

  auto first = pass();
  ASSERT_TRUE(first.has_value()) << app_error_fmt(first.error());
  EXPECT_EQ(file_errors(from).at("slow.pdf"), failure);
  const auto events = events_.events();
  ASSERT_GE(events.size(), 2u);
  // Its failure and the progress event after it are the last two events: everything else went first.
  EXPECT_EQ(events[events.size() - 2].event, "indexing:file_error");
  EXPECT_EQ(events[events.size() - 2].payload["file"], "slow.pdf");

  auto second = pass();
  ASSERT_TRUE(second.has_value()) << app_error_fmt(second.error());
  // Nothing is indexed again; of the failures only those not on a bound come again.
  EXPECT_EQ(second->indexed, 0u);
  EXPECT_EQ(second->errors, first->errors - 1);
  EXPECT_FALSE(file_errors(from).contains("slow.pdf"));
  auto row = get_file_record(*store_, slow);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, FileStatus::error);
  EXPECT_EQ((*row)->error, failure);

  std::ofstream(slow, std::ios::app) << "\n% changed\n";
  auto third = pass();
  ASSERT_TRUE(third.has_value()) << app_error_fmt(third.error());
  EXPECT_EQ(third->errors, first->errors);
  EXPECT_EQ(file_errors(from).at("slow.pdf"), failure);
}

}  // namespace
}  // namespace tovik
