// Whole indexing runs over a generated corpus (Markdown, text and one PDF in ten, about 100 KB each) with
// an embedder that answers at once, at 1,000 and 4,000 files by default: files/s and MB/s of text with
// every file parsed in its turn (1 worker) and parsed ahead on every core, against the anchor measured in
// the same run: inserting the same rows into the same store, opened with the same settings, and nothing
// else (the floor). Then how each grows from the smallest to the largest folder (goal: 4x the files in at
// most 4.4x the time). Runs are interleaved, each in its own process (for its peak RSS), repeated; min
// and median are reported with the load average seen during the runs.
// Usage: bench_indexing [FOLDER] [REPEATS=5] [KB_PER_FILE=100] [FILES=1000,4000]
// [MODES=floor,sequential,parallel]; the mode full-context is a parallel run of a workspace in the
// full-context retrieval mode (no embedder at all).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/time.hpp"
#include "indexer/parse_ahead.hpp"
#include "indexer/pdf_helpers.hpp"
#include "indexer/pipeline.hpp"
#include "indexing_corpus.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDim = 384;

// Answers every request at once with a vector that depends only on the text.
class InstantEmbedder final : public tovik::EmbedProvider {
 public:
  tovik::Result<std::vector<tovik::Embedding>> embed(const std::vector<std::string>& texts) override {
    std::vector<tovik::Embedding> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
      tovik::Embedding vector(kDim, 0.5f);
      vector[0] = static_cast<float>(text.size());
      out.push_back(std::move(vector));
    }
    return out;
  }
  std::string_view name() const override { return "instant"; }
};

class NullSink final : public tovik::EventSink {
 public:
  void emit(std::string_view, const tovik::Json&) override {}
};

tovik::Workspace workspace_of(const fs::path& corpus, int files) {
  tovik::Workspace workspace;
  workspace.id = "bench";
  for (int part = 0; part < files / tovik::bench::kFilesPerFolder; ++part) {
    workspace.sources.push_back(tovik::WorkspaceSource{
        tovik::SourceKind::folder, fs::canonical(corpus / ("part" + std::to_string(part))).string(), {}});
  }
  workspace.embedding_provider = "instant";
  workspace.embedding_dim = kDim;
  return workspace;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: the rows of every file built beforehand (untimed, one file at a time), then only the
// transaction that stores them is timed. Returns the summed seconds, or a negative value on failure.
double floor_run(const tovik::Workspace& workspace, const tovik::IndexStore& store,
                 const tovik::RagConfig& rag) {
  auto scan = tovik::scan_sources(workspace.sources);
  if (!scan) return -1;
  InstantEmbedder embedder;
  tovik::PdfHelpers pdf;  // one pool for the run, as the pipeline's
  // Written as the pipeline writes, in batches cut by the same rule: at kMaxChunks rows or once open for
  // kMaxOpen. The batch's own clock would also count the untimed building of rows between the stores and
  // cut batches up to a third smaller than a run's (more commits, a slower floor), so the open time is
  // counted here, over the stores only.
  tovik::IndexWriteBatch batch(store, tovik::IndexWriteBatch::kMaxChunks, std::chrono::hours(1));
  const double max_open = std::chrono::duration<double>(tovik::IndexWriteBatch::kMaxOpen).count();
  double open_for = 0;
  double stored = 0;
  for (const tovik::ScannedFile& entry : scan->files) {
    tovik::PreparedFile prepared =
        tovik::prepare_file(entry.file, rag, tovik::ParseOptions{{}, nullptr, &pdf});
    if (!prepared.chunks) return -1;
    std::vector<std::string> texts;
    for (const auto& chunk : *prepared.chunks) texts.push_back(chunk.text);
    auto vectors = embedder.embed(texts);
    std::vector<tovik::ChunkRow> rows =
        tovik::collect_chunk_rows(std::move(*prepared.chunks), std::move(*vectors), entry.file);
    tovik::FileRecord record;
    record.path = entry.file.path;
    record.hash = entry.file.hash;
    record.size = static_cast<std::int64_t>(entry.file.size);
    record.mtime = entry.file.mtime;
    record.indexed_at = tovik::now_unix_ms();
    record.chunk_count = static_cast<std::int64_t>(rows.size());
    record.status = tovik::FileStatus::indexed;
    const auto start = std::chrono::steady_clock::now();
    if (!batch.begin() || !tovik::replace_file_chunks(store, record, rows) || !batch.written(rows.size()))
      return -1;
    const bool still_open =
        store.with_connection([](tovik::SqliteConnection& db) { return db.in_transaction(); });
    open_for = still_open ? open_for + seconds_since(start) : 0;
    if (open_for >= max_open) {
      if (!batch.commit()) return -1;
      open_for = 0;
    }
    stored += seconds_since(start);
  }
  const auto start = std::chrono::steady_clock::now();
  if (!batch.commit()) return -1;
  return stored + seconds_since(start);
}

// One measurement in this process: "floor" or a pipeline run with `workers` workers (0: every core).
double measure(const std::string& mode, const fs::path& corpus, const fs::path& data, int files) {
  fs::remove_all(data);
  auto store = tovik::open_index_db(data);
  if (!store) return -1;
  const tovik::Workspace workspace = workspace_of(corpus, files);
  const tovik::RagConfig rag = tovik::settings_default().rag;
  if (mode == "floor") return floor_run(workspace, *store, rag);
  NullSink events;
  const bool full_context = mode == "full-context";
  tovik::Workspace run_workspace = workspace;
  if (full_context) run_workspace.retrieval_mode = tovik::RetrievalMode::full_context;
  tovik::PipelineInput input{events,
                             "bench",
                             run_workspace,
                             *store,
                             full_context ? nullptr : std::make_shared<InstantEmbedder>(),
                             rag,
                             tovik::CancelToken::make()};
  input.workers = mode == "sequential" ? 1 : 0;
  tovik::PdfHelpers pdf;  // the program's: one pool for the run
  input.pdf = &pdf;
  const auto start = std::chrono::steady_clock::now();
  auto stats = tovik::run_pipeline(input);
  const double wall = seconds_since(start);
  if (!stats || stats->indexed != static_cast<std::uint64_t>(files)) return -1;
  return wall;
}

struct Sample {
  double seconds = 0;
  long peak_rss_kb = 0;
  double load = 0;
};

double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// Runs one measurement in a child process, so that its peak RSS is its own.
Sample measure_in_child(const std::string& mode, const fs::path& corpus, const fs::path& data, int files) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(3);
  std::fflush(stdout);  // or the child's copy of the buffer is written twice
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const double seconds = measure(mode, corpus, data, files);
    if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  Sample sample;
  sample.load = load_average();
  if (read(fds[0], &sample.seconds, sizeof sample.seconds) != sizeof sample.seconds) sample.seconds = -1;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  sample.peak_rss_kb = usage.ru_maxrss;
  sample.load = std::max(sample.load, load_average());
  if (sample.seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s run over %d files failed\n", mode.c_str(), files);
    std::exit(2);
  }
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tovik_indexing_bench";
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::uint64_t per_file = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100) * 1000;
  std::vector<int> sizes;
  for (std::stringstream list(argc > 4 ? argv[4] : "1000,4000"); list.good();) {
    std::string item;
    std::getline(list, item, ',');
    const int files = std::atoi(item.c_str());
    // Whole sub-folders only: the first k of them hold the first k * 100 files.
    if (files >= tovik::bench::kFilesPerFolder)
      sizes.push_back(files - files % tovik::bench::kFilesPerFolder);
  }
  std::sort(sizes.begin(), sizes.end());
  if (sizes.empty()) {
    std::fputs("FILES: a comma-separated list of folder sizes of at least 100 files\n", stderr);
    return 2;
  }
  const int largest = sizes.back();
  fs::remove_all(folder);
  const std::uint64_t text_bytes = tovik::bench::write_corpus(folder / "docs", largest, per_file);
  std::printf("corpus: %d files of ~%llu KB, %.1f MB of text; %zu workers when parsing ahead\n", largest,
              static_cast<unsigned long long>(per_file / 1000), static_cast<double>(text_bytes) / 1e6,
              tovik::default_index_workers());

  std::vector<std::string> modes;
  for (std::stringstream list(argc > 5 ? argv[5] : "floor,sequential,parallel"); list.good();) {
    std::string mode;
    std::getline(list, mode, ',');
    if (mode == "floor" || mode == "sequential" || mode == "parallel" || mode == "full-context")
      modes.push_back(mode);
  }
  const bool has_floor = std::find(modes.begin(), modes.end(), "floor") != modes.end();
  if (modes.empty()) {
    std::fputs("MODES: a comma-separated list of floor, sequential, parallel and full-context\n", stderr);
    return 2;
  }
  std::map<std::pair<int, std::string>, std::vector<Sample>> samples;
  for (int round = 0; round < repeats; ++round) {
    for (int files : sizes) {
      for (const std::string& mode : modes) {
        samples[{files, mode}].push_back(measure_in_child(mode, folder / "docs", folder / "data", files));
      }
    }
  }

  double load_lo = 1e9;
  double load_hi = 0;
  std::map<std::pair<int, std::string>, double> medians;
  for (int files : sizes) {
    const double megabytes = static_cast<double>(text_bytes) / 1e6 * files / largest;
    std::map<std::string, std::pair<double, double>> times;  // min, median
    std::printf("\n%d files, %.1f MB of text, %d runs each:\n", files, megabytes, repeats);
    for (const std::string& mode : modes) {
      std::vector<double> secs;
      std::vector<double> rss;
      for (const Sample& s : samples[{files, mode}]) {
        secs.push_back(s.seconds);
        rss.push_back(static_cast<double>(s.peak_rss_kb) / 1024);
        load_lo = std::min(load_lo, s.load);
        load_hi = std::max(load_hi, s.load);
      }
      const double lo = *std::min_element(secs.begin(), secs.end());
      const double mid = median(secs);
      times[mode] = {lo, mid};
      medians[{files, mode}] = mid;
      std::printf(
          "  %-12s min %6.2f s (%7.1f files/s, %6.1f MB/s)  median %6.2f s (%7.1f files/s, %6.1f MB/s)  "
          "peak RSS median %5.0f MB\n",
          mode.c_str(), lo, files / lo, megabytes / lo, mid, files / mid, megabytes / mid, median(rss));
    }
    for (const std::string& mode : {std::string("sequential"), std::string("parallel")}) {
      if (!has_floor || !times.contains(mode)) continue;
      std::printf("  %s / floor: %.2fx at the min, %.2fx at the median (goal for parallel: 1.5x)\n",
                  mode.c_str(), times[mode].first / times["floor"].first,
                  times[mode].second / times["floor"].second);
    }
  }
  if (sizes.size() > 1) {
    const int smallest = sizes.front();
    const double goal = 1.1 * largest / smallest;
    std::printf("\ngrowth from %d to %d files (%.1fx the files; goal: at most %.2fx the time), medians:\n",
                smallest, largest, static_cast<double>(largest) / smallest, goal);
    for (const std::string& mode : modes) {
      const double growth = medians[{largest, mode}] / medians[{smallest, mode}];
      std::printf("  %-12s %.2fx  %s\n", mode.c_str(), growth, growth <= goal ? "met" : "NOT met");
    }
  }
  std::printf("\nload average (1 min) during the runs: %.1f to %.1f on %u cores\n", load_lo, load_hi,
              std::thread::hardware_concurrency());
  fs::remove_all(folder);
  return 0;
}
