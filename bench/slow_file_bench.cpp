// A PDF whose page runs past the parse bound, among 300 text files, with the program's own limits (30 s
// a page) and workers: on the first run, when the other files are stored against when the PDF's bound
// ends; on the second run with nothing changed, the whole run against the same second run over the same
// text files without the PDF (the anchor, measured here). Full-context mode, so no embedding is waited for.
// Usage: bench_slow_file [FOLDER]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "indexer/pdf_helpers.hpp"
#include "indexer/pipeline.hpp"
#include "support/pdf_maker.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTextFiles = 300;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Notes when the text files are stored and when the PDF's failure comes.
class TimingSink final : public tovik::EventSink {
 public:
  explicit TimingSink(Clock::time_point start) : start_(start) {}
  void emit(std::string_view event, const tovik::Json& payload) override {
    const double at = seconds_since(start_);
    if (event == "indexing:file_error" && payload["file"] == "slow.pdf") pdf_failed_at = at;
    if (event == "indexing:progress" && payload["processed"].get<std::uint64_t>() > processed_) {
      processed_ = payload["processed"].get<std::uint64_t>();
      if (payload["current_file"] != "slow.pdf") {
        ++texts_done;
        last_text_at = at;
        if (at <= 5.0) ++texts_by_5s;
      }
    }
  }
  double pdf_failed_at = -1;
  double last_text_at = -1;
  int texts_done = 0;
  int texts_by_5s = 0;

 private:
  Clock::time_point start_;
  std::uint64_t processed_ = 0;
};

tovik::Workspace workspace_of(const fs::path& corpus, bool with_pdf) {
  tovik::Workspace workspace;
  workspace.id = "bench";
  workspace.retrieval_mode = tovik::RetrievalMode::full_context;
  // The PDF between the two halves of the text files, as in a folder where it is listed mid-way.
  workspace.sources.push_back({tovik::SourceKind::folder, (corpus / "first").string(), {}});
  if (with_pdf) workspace.sources.push_back({tovik::SourceKind::files, "", {(corpus / "slow.pdf").string()}});
  workspace.sources.push_back({tovik::SourceKind::folder, (corpus / "second").string(), {}});
  return workspace;
}

struct Run {
  double wall = 0;
  TimingSink sink{Clock::now()};
};

Run index(const tovik::Workspace& workspace, const tovik::IndexStore& store, tovik::PdfHelpers& pdf) {
  Run run;
  const auto start = Clock::now();
  run.sink = TimingSink(start);
  tovik::PipelineInput input{
      run.sink, "bench", workspace, store, nullptr, tovik::settings_default().rag, tovik::CancelToken::make(),
      false};
  input.pdf = &pdf;
  auto stats = tovik::run_pipeline(input);
  run.wall = seconds_since(start);
  if (!stats) std::fprintf(stderr, "run failed: %s\n", tovik::app_error_fmt(stats.error()).c_str());
  return run;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tovik_slow_file_bench";
  fs::remove_all(root);
  for (int i = 0; i < kTextFiles; ++i) {
    const fs::path file =
        root / "corpus" / (i < kTextFiles / 2 ? "first" : "second") / ("note" + std::to_string(i) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "Note " << i << " about the harbour, its tides and the night shift.\n";
  }
  // 60,000 runs at one spot keep poppler busy for far longer than the 30 s a page may take.
  std::ofstream(root / "corpus" / "slow.pdf", std::ios::binary)
      << tovik::testing_support::pdf_document({tovik::testing_support::runs_at_one_spot(60'000)});

  tovik::PdfHelpers pdf;
  std::printf("load before: %s\n", loadavg().c_str());
  auto with_store = tovik::open_index_db(root / "with");
  auto without_store = tovik::open_index_db(root / "without");
  if (!with_store || !without_store) return 1;
  const tovik::Workspace with = workspace_of(root / "corpus", true);
  const tovik::Workspace without = workspace_of(root / "corpus", false);

  const Run first = index(with, *with_store, pdf);
  std::printf(
      "first run with the PDF: %d of %d text files stored by 5 s, the last at %.2f s; the PDF failed at "
      "%.2f s; run %.2f s\n",
      first.sink.texts_by_5s, first.sink.texts_done, first.sink.last_text_at, first.sink.pdf_failed_at,
      first.wall);
  const Run anchor_first = index(without, *without_store, pdf);
  std::printf("first run without the PDF (for scale): %.2f s\n", anchor_first.wall);
  // Later runs with nothing changed, interleaved, five of each: the median of each.
  std::vector<double> with_pdf, without_pdf;
  for (int i = 0; i < 5; ++i) {
    with_pdf.push_back(index(with, *with_store, pdf).wall);
    without_pdf.push_back(index(without, *without_store, pdf).wall);
  }
  std::sort(with_pdf.begin(), with_pdf.end());
  std::sort(without_pdf.begin(), without_pdf.end());
  const Run second{with_pdf[2], TimingSink(Clock::now())};
  const double anchor = without_pdf[2];
  std::printf(
      "runs with nothing changed (median of 5): with the PDF %.3f s (max %.3f), anchor without it %.3f s, "
      "ratio %.2f\n",
      second.wall, with_pdf.back(), anchor, anchor > 0 ? second.wall / anchor : 0.0);
  std::printf("goals: text files stored before the PDF's bound ended: %s; second run <= 2 s: %s\n",
              first.sink.texts_done == kTextFiles && first.sink.last_text_at < first.sink.pdf_failed_at
                  ? "met"
                  : "NOT met",
              with_pdf.back() <= 2.0 ? "met" : "NOT met");
  std::printf("load after: %s\n", loadavg().c_str());
  fs::remove_all(root);
  return 0;
}
