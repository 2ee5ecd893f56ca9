// Retrieval for one question (vector scan + keyword query + fusion, no embedding call) on one
// "index.sqlite" of N chunks x 1,536 dimensions: the batched scan against the plain row-by-row scan of
// the same database in the same run, with a check that both give the same chunks and scores.
// Usage: bench_rag_retrieval [--dir FOLDER] [--runs R] [--each] N...   (default N: 10000 100000 300000)
// --each prints every run's time, the process's CPU time during it and its page faults.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rag/detail/plain_vector_scan.hpp"
#include "rag/keyword_query.hpp"
#include "rag/ranking.hpp"
#include "rag/retriever.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

constexpr std::size_t kDim = 1536;
constexpr std::size_t kChunksPerFile = 1000;
constexpr std::size_t kWordsPerChunk = 220;  // about 1,500 characters of text

std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> len(3, 10), letter(0, 25);
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = len(rng); n > 0; --n) w.push_back(static_cast<char>('a' + letter(rng)));
    words.push_back(w);
  }
  return words;
}

bool seed(const std::filesystem::path& dir, std::size_t n) {
  auto store = open_index_db(dir);
  if (!store) return false;
  const auto words = vocabulary();
  std::mt19937 rng(17);
  std::normal_distribution<float> value(0.0f, 1.0f);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  for (std::size_t file = 0; file * kChunksPerFile < n; ++file) {
    std::string path = "/docs/file-";  // appended: g++ 12 -O3 warns falsely on chained concatenation
    path += std::to_string(file);
    path += ".pdf";
    std::vector<ChunkRow> rows;
    for (std::size_t i = 0; i < kChunksPerFile && file * kChunksPerFile + i < n; ++i) {
      ChunkRow row{path, "hash", static_cast<std::int64_t>(i), static_cast<std::int64_t>(i / 3 + 1), {}, {}};
      for (std::size_t w = 0; w < kWordsPerChunk; ++w) row.text += words[pick(rng)] + " ";
      row.vector.resize(kDim);
      for (float& x : row.vector) x = value(rng);
      rows.push_back(std::move(row));
    }
    FileRecord record{path, "hash", 1, 1, 1, static_cast<std::int64_t>(rows.size()), FileStatus::indexed, {}};
    if (!replace_file_chunks(*store, record, rows)) return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status in KiB ("VmHWM:", "RssAnon:", "RssFile:").
long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return 0;
}

long current_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return peak_rss_kib();
}

// The same steps as search_chunks with the plain scan in place of the batched one.
Result<std::vector<RetrievedChunk>> plain_search(const IndexStore& store, const std::vector<float>& q,
                                                 const std::string& question, const SearchParams& p) {
  const std::size_t pool = std::max(p.top_k, p.hybrid_pool);
  auto vec = plain_vector_search(store, q, pool);
  if (!vec) return vec;
  std::vector<RetrievedChunk> kw;
  if (auto expr = fts_match_expression(question); !expr.empty()) {
    if (auto found = keyword_search(store, expr, pool)) kw = std::move(*found);
  }
  if (kw.empty()) {
    if (vec->size() > p.top_k) vec->resize(p.top_k);
    return vec;
  }
  return fuse_reciprocal_rank(std::move(*vec), std::move(kw), p.top_k, p.rrf_k);
}

bool same(const std::vector<RetrievedChunk>& a, const std::vector<RetrievedChunk>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].score != b[i].score || a[i].text != b[i].text) return false;
  }
  return true;
}

int run(const std::filesystem::path& root, std::size_t n, int runs, bool each) {
  std::string leaf = "n";
  leaf += std::to_string(n);
  const std::filesystem::path dir = root / leaf;
  if (!std::filesystem::exists(dir / "index.sqlite")) {
    const auto t0 = Clock::now();
    if (!seed(dir, n)) {
      std::fprintf(stderr, "seeding %zu chunks failed\n", n);
      return 1;
    }
    std::printf("seeded %zu chunks in %.1f s\n", n, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  // Two connections: the plain scan runs as a plain reader would, without the batched scan's
  // memory-mapped reads set on its connection.
  auto store = open_index_db(dir);
  auto plain_store = open_index_db(dir);
  if (!store || !plain_store) return 1;
  const auto words = vocabulary();
  std::mt19937 rng(99);
  std::normal_distribution<float> value(0.0f, 1.0f);
  SearchParams params;  // the defaults: top_k 8, hybrid on, pool 30, rrf_k 60
  std::vector<double> fast_ms, plain_ms;
  bool identical = true;
  long fast_peak = 0, plain_peak = 0;
  for (int r = -1; r < runs; ++r) {  // run -1 warms the page cache
    std::vector<float> q(kDim);
    for (float& x : q) x = value(rng);
    std::string question = "what does ";
    question += words[static_cast<std::size_t>(r + 1) * 7 % words.size()];
    question += " say about ";
    question += words[static_cast<std::size_t>(r + 1) * 13 % words.size()];
    question += "?";
    reset_peak_rss();
    rusage before_faults{};
    getrusage(RUSAGE_SELF, &before_faults);
    auto t0 = Clock::now();
    auto fast = search_chunks(*store, q, question, params);
    auto t1 = Clock::now();
    fast_peak = std::max(fast_peak, current_hwm_kib());
    reset_peak_rss();
    auto plain = plain_search(*plain_store, q, question, params);
    auto t2 = Clock::now();
    plain_peak = std::max(plain_peak, current_hwm_kib());
    if (!fast || !plain) {
      std::fprintf(stderr, "search failed\n");
      return 1;
    }
    identical = identical && same(*fast, *plain);
    if (r < 0) continue;
    fast_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (each) {
      rusage after_faults{};
      getrusage(RUSAGE_SELF, &after_faults);
      const auto cpu_ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
      };
      std::printf("run %d: %.1f ms, cpu %.1f ms, %ld faults\n", r, fast_ms.back(),
                  cpu_ms(after_faults) - cpu_ms(before_faults),
                  after_faults.ru_minflt - before_faults.ru_minflt);
    }
    plain_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double f = median(fast_ms), p = median(plain_ms);
  std::printf(
      "chunks=%zu dims=%zu runs=%d  batched median %.1f ms  plain median %.1f ms  speed-up %.1fx  "
      "identical=%s  peak RSS batched %.1f MiB plain %.1f MiB (now: anonymous %.1f MiB, mapped file pages "
      "%.1f MiB)  db %.0f MiB\n",
      n, kDim, runs, f, p, p / f, identical ? "yes" : "NO", fast_peak / 1024.0, plain_peak / 1024.0,
      status_kib("RssAnon:") / 1024.0, status_kib("RssFile:") / 1024.0,
      static_cast<double>(std::filesystem::file_size(dir / "index.sqlite")) / (1 << 20));
  std::fflush(stdout);
  return identical ? 0 : 2;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "tovik-rag-bench";
  int runs = 9;
  bool each = false;
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--each") {
      each = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      sizes.push_back(static_cast<std::size_t>(std::strtoull(arg.c_str(), nullptr, 10)));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000, 300000};
  int status = 0;
  for (std::size_t n : sizes) status = std::max(status, tovik::run(root, n, runs, each));
  return status;
}
