// Retrieval for one question (vector scan + keyword query + fusion, no embedding call) on one
// "index.sqlite" of N chunks x 1,536 dimensions, against its anchor measured in the same run: a plain scan
// of the same vectors held in memory (rows one after another, scored with the same in-order sums), on one
// thread and on eight. Rounds interleave every measurement; each line gives the minimum and the median of
// the wall time and of the process's CPU time. The corpus has common words (one is in about nine chunks
// of ten), so the keyword side is measured with a common-word question as well as with a rare-word one.
// Results are checked against the plain row-by-row search and the anchor's ranking. The vector search is
// timed three ways: from the vectors the process keeps in memory between questions (warm), on the first
// question after they were dropped (cold: the load included), and as the scan through SQLite that runs
// when nothing is cached. A further line times SQLite alone stepping over every vector without scoring
// it: the floor under any scan that reads the vectors through SQLite.
// Usage: bench_rag_retrieval [--dir FOLDER] [--runs R] [--no-check] N...   (default N: 100000 200000)
#include <sys/resource.h>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite_readers.hpp"
#include "rag/detail/plain_vector_scan.hpp"
#include "rag/keyword_query.hpp"
#include "rag/ranking.hpp"
#include "rag/retriever.hpp"
#include "rag/vector_cache.hpp"
#include "rag/vector_scan.hpp"
#include "rag/vector_score.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

constexpr std::size_t kDim = 1536;
constexpr std::size_t kChunksPerFile = 1000;
constexpr std::size_t kWordsPerChunk = 220;  // about 1,500 characters of text
constexpr std::size_t kPool = 30;            // the default hybrid pool: the vector top-30
// Five common words, each in about 91% of the chunks (1.1% of the word slots each).
constexpr const char* kCommonWords[] = {"the", "of", "and", "to", "in"};
constexpr double kCommonShare = 0.055;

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
  std::uniform_int_distribution<std::size_t> pick_common(0, std::size(kCommonWords) - 1);
  std::bernoulli_distribution common(kCommonShare);
  for (std::size_t file = 0; file * kChunksPerFile < n; ++file) {
    std::string path = "/docs/file-";  // appended: g++ 12 -O3 warns falsely on chained concatenation
    path += std::to_string(file);
    path += ".pdf";
    std::vector<ChunkRow> rows;
    for (std::size_t i = 0; i < kChunksPerFile && file * kChunksPerFile + i < n; ++i) {
      ChunkRow row{path, "hash", static_cast<std::int64_t>(i), static_cast<std::int64_t>(i / 3 + 1), {}, {}};
      for (std::size_t w = 0; w < kWordsPerChunk; ++w) {
        row.text += common(rng) ? kCommonWords[pick_common(rng)] : words[pick(rng)];
        row.text += ' ';
      }
      row.vector.resize(kDim);
      for (float& x : row.vector) x = value(rng);
      rows.push_back(std::move(row));
    }
    FileRecord record{path, "hash", 1, 1, 1, static_cast<std::int64_t>(rows.size()), FileStatus::indexed, {}};
    if (!replace_file_chunks(*store, record, rows)) return false;
  }
  return true;
}

// ---- The anchor: the same vectors in memory, rows one after another. ----

struct MemoryVectors {
  std::vector<float> values;  // row after row, kDim floats each
  std::vector<std::int64_t> rowids;
};

MemoryVectors load_vectors(const IndexStore& store) {
  MemoryVectors out;
  (void)store.with_connection([&](SqliteConnection& db) -> Status {
    auto scan = db.prepare("SELECT rowid, vector FROM chunks ORDER BY rowid");
    if (!scan) return fail(scan.error());
    while (true) {
      auto more = scan->step();
      if (!more || !*more) return {};
      const std::string_view bytes = scan->column_blob_view(1);
      if (bytes.size() != kDim * sizeof(float)) continue;
      const std::size_t at = out.values.size();
      out.values.resize(at + kDim);
      std::memcpy(out.values.data() + at, bytes.data(), bytes.size());
      out.rowids.push_back(scan->column_int64(0));
    }
  });
  return out;
}

float finish(float dot, float v_norm_sq, float q_norm_sq) {
  if (v_norm_sq == 0.0f) return 0.0f;
  return dot / (std::sqrt(v_norm_sq) * std::sqrt(q_norm_sq));
}

// Eight rows at once, each in its own lane, every sum in index order.
void score8(const float* q, float q_norm_sq, const float* const* rows, float* out) {
  __m128 d0 = _mm_setzero_ps(), n0 = _mm_setzero_ps(), d1 = _mm_setzero_ps(), n1 = _mm_setzero_ps();
  for (std::size_t i = 0; i < kDim; i += 4) {
    __m128 a0 = _mm_loadu_ps(rows[0] + i), a1 = _mm_loadu_ps(rows[1] + i);
    __m128 a2 = _mm_loadu_ps(rows[2] + i), a3 = _mm_loadu_ps(rows[3] + i);
    __m128 b0 = _mm_loadu_ps(rows[4] + i), b1 = _mm_loadu_ps(rows[5] + i);
    __m128 b2 = _mm_loadu_ps(rows[6] + i), b3 = _mm_loadu_ps(rows[7] + i);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 qv = _mm_loadu_ps(q + i);
    const __m128 qs[4] = {_mm_shuffle_ps(qv, qv, 0x00), _mm_shuffle_ps(qv, qv, 0x55),
                          _mm_shuffle_ps(qv, qv, 0xAA), _mm_shuffle_ps(qv, qv, 0xFF)};
    const __m128 as[4] = {a0, a1, a2, a3};
    const __m128 bs[4] = {b0, b1, b2, b3};
    for (int k = 0; k < 4; ++k) {
      d0 = _mm_add_ps(d0, _mm_mul_ps(qs[k], as[k]));
      n0 = _mm_add_ps(n0, _mm_mul_ps(as[k], as[k]));
      d1 = _mm_add_ps(d1, _mm_mul_ps(qs[k], bs[k]));
      n1 = _mm_add_ps(n1, _mm_mul_ps(bs[k], bs[k]));
    }
  }
  alignas(16) float dot[8], norm[8];
  _mm_store_ps(dot, d0);
  _mm_store_ps(dot + 4, d1);
  _mm_store_ps(norm, n0);
  _mm_store_ps(norm + 4, n1);
  for (int r = 0; r < 8; ++r) out[r] = finish(dot[r], norm[r], q_norm_sq);
}

// Rows [lo, hi) of the in-memory vectors into a top list of row positions.
void anchor_range(const MemoryVectors& m, const std::vector<float>& q, float q_norm_sq, std::size_t lo,
                  std::size_t hi, TopList<std::size_t>& top) {
  const float* rows[8];
  float scores[8];
  for (std::size_t r = lo; r < hi; r += 8) {
    const std::size_t count = std::min<std::size_t>(8, hi - r);
    for (std::size_t k = 0; k < 8; ++k) rows[k] = m.values.data() + (r + std::min(k, count - 1)) * kDim;
    score8(q.data(), q_norm_sq, rows, scores);
    for (std::size_t k = 0; k < count; ++k) {
      if (!std::isnan(scores[k])) top.offer(scores[k], r + k);
    }
  }
}

std::vector<Scored<std::size_t>> anchor_scan(const MemoryVectors& m, const std::vector<float>& q,
                                             unsigned threads) {
  float q_norm_sq = 0.0f;
  for (float x : q) q_norm_sq += x * x;
  const std::size_t n = m.rowids.size();
  std::vector<TopList<std::size_t>> tops(threads, TopList<std::size_t>(kPool));
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back(
          [&, t] { anchor_range(m, q, q_norm_sq, n * t / threads, n * (t + 1) / threads, tops[t]); });
    }
  }
  TopList<std::size_t> top(kPool);
  for (auto& t : tops) {
    for (const auto& e : t.entries()) top.offer(e.score, e.value);
  }
  return std::move(top).take();
}

// ---- What SQLite alone costs: every vector stepped over and returned, nothing scored. ----

// One thread reads "SELECT rowid, vector" to the end on a pooled reader of its own (its mapping warm like
// the scan's), touching one float of each blob. SQLite copies each returned blob into the statement's
// buffer, so this is the part of the scan that no scoring kernel can remove. Returns the rows read.
std::size_t sqlite_floor(const std::filesystem::path& file) {
  auto reader = lease_sqlite_reader(file, kSqliteReaderSlots - 2);
  if (!reader) return 0;
  auto scan = reader->connection().prepare("SELECT rowid, vector FROM chunks");
  if (!scan) return 0;
  std::size_t rows = 0;
  float sink = 0.0f;
  while (true) {
    auto more = scan->step();
    if (!more || !*more) break;
    const std::string_view bytes = scan->column_blob_view(1);
    if (bytes.size() >= sizeof(float)) {
      float first;
      std::memcpy(&first, bytes.data(), sizeof first);
      sink += first;
    }
    ++rows;
  }
  asm volatile("" : : "g"(sink) : "memory");
  return rows;
}

// ---- Measuring. ----

using Clock = std::chrono::steady_clock;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Samples {
  std::vector<double> wall, cpu;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

template <typename Fn>
void timed(Samples& s, bool keep, Fn&& fn) {
  const double c0 = cpu_ms();
  const auto t0 = Clock::now();
  fn();
  const auto t1 = Clock::now();
  const double c1 = cpu_ms();
  if (!keep) return;
  s.wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  s.cpu.push_back(c1 - c0);
}

void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status or /proc/self/smaps_rollup in KiB ("VmHWM:", "RssFile:", "Pss_File:").
long kib(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return 0;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

// The same steps as search_chunks with the plain scan in place of the fast one.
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
    if (a[i].id != b[i].id ||
        std::bit_cast<std::uint32_t>(a[i].score) != std::bit_cast<std::uint32_t>(b[i].score) ||
        a[i].text != b[i].text)
      return false;
  }
  return true;
}

void print(const char* name, const Samples& s) {
  std::printf("  %-34s wall min %7.1f med %7.1f ms   cpu min %7.1f med %7.1f ms\n", name, minimum(s.wall),
              median(s.wall), minimum(s.cpu), median(s.cpu));
}

// The whole rare-word question's medians at one size, for the comparison between sizes.
struct QuestionCost {
  std::size_t chunks = 0;
  double wall_ms = 0;
  double cpu_ms = 0;
};

int run(const std::filesystem::path& root, std::size_t n, int runs, bool check, QuestionCost& question) {
  std::string leaf = "common-n";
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
  auto store = open_index_db(dir);
  if (!store) return 1;
  const auto words = vocabulary();
  std::mt19937 rng(99);
  std::normal_distribution<float> value(0.0f, 1.0f);
  VectorCache cache(default_vector_cache_budget());  // the program's: one cache, the default budget
  SearchParams params;                               // the defaults: top_k 8, hybrid on, pool 30, rrf_k 60
  params.cache = &cache;

  const MemoryVectors memory = load_vectors(*store);
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));

  std::map<std::string, Samples> s;
  bool identical = true;
  long peak_kib = 0, file_rss_kib = 0, file_pss_kib = 0, anon_kib = 0;
  std::size_t held_bytes = 0;
  for (int r = -1; r < runs; ++r) {  // round -1 warms the page cache and the pooled readers
    const bool keep = r >= 0;
    std::vector<float> q(kDim);
    for (float& x : q) x = value(rng);
    const std::string rare_word = words[static_cast<std::size_t>(r + 1) * 7 % words.size()];
    const std::string rare = "what does " + rare_word + " say about " +
                             words[static_cast<std::size_t>(r + 1) * 13 % words.size()] + "?";
    const std::string common_q = "what does the report say about " + rare_word + "?";
    const std::string common_expr = fts_match_expression("the");
    const std::string rare_expr = fts_match_expression(rare);

    std::vector<Scored<std::size_t>> anchored;
    Result<std::vector<RetrievedChunk>> vec = std::vector<RetrievedChunk>{};
    Result<std::vector<RetrievedChunk>> hybrid_rare = vec, hybrid_common = vec, cold = vec, scanned = vec;
    timed(s["anchor: in-memory scan, 1 thread"], keep, [&] { anchored = anchor_scan(memory, q, 1); });
    timed(s["anchor: in-memory scan, 8 threads"], keep, [&] { (void)anchor_scan(memory, q, cores); });
    reset_peak_rss();
    cache.drop_under(dir);
    timed(s["vector_search top-30, cold (loads)"], keep,
          [&] { cold = vector_search(*store, q, kPool, &cache); });
    timed(s["vector_search top-30, cached (warm)"], keep,
          [&] { vec = vector_search(*store, q, kPool, &cache); });
    held_bytes = cache.stats().bytes_held;
    timed(s["vector scan through SQLite (no cache)"], keep,
          [&] { scanned = scan_chunk_vectors(*store, q, squared_norm(q), kPool); });
    timed(s["keyword_search common word (~91%)"], keep,
          [&] { (void)keyword_search(*store, common_expr, kPool); });
    timed(s["keyword_search rare words"], keep, [&] { (void)keyword_search(*store, rare_expr, kPool); });
    timed(s["search_chunks rare-word question"], keep,
          [&] { hybrid_rare = search_chunks(*store, q, rare, params); });
    timed(s["search_chunks common-word question"], keep,
          [&] { hybrid_common = search_chunks(*store, q, common_q, params); });
    peak_kib = std::max(peak_kib, kib("/proc/self/status", "VmHWM:"));
    file_rss_kib = kib("/proc/self/status", "RssFile:");
    file_pss_kib = kib("/proc/self/smaps_rollup", "Pss_File:");
    anon_kib = kib("/proc/self/status", "RssAnon:");
    if (!vec || !hybrid_rare || !hybrid_common || !cold || !scanned) {
      std::fprintf(stderr, "search failed\n");
      return 1;
    }
    // Every round: the scan's ranking and scores equal the anchor's, bit for bit.
    bool anchor_same = anchored.size() == vec->size();
    for (std::size_t i = 0; anchor_same && i < anchored.size(); ++i) {
      anchor_same =
          std::bit_cast<std::uint32_t>(anchored[i].score) == std::bit_cast<std::uint32_t>((*vec)[i].score);
    }
    identical = identical && anchor_same && same(*vec, *cold) && same(*vec, *scanned);
    // Two rounds: the whole question equals the plain row-by-row search.
    if (check && r < 1) {
      auto plain_rare = plain_search(*store, q, rare, params);
      auto plain_common = plain_search(*store, q, common_q, params);
      identical = identical && plain_rare && plain_common && same(*hybrid_rare, *plain_rare) &&
                  same(*hybrid_common, *plain_common);
    }
  }
  // Last, so that the floor's own mapping of the whole file stays out of the memory figures above: SQLite
  // alone against the 1-thread anchor, interleaved.
  Samples floor, floor_anchor;
  for (int r = -1; r < runs; ++r) {
    std::vector<float> q(kDim);
    for (float& x : q) x = value(rng);
    timed(floor_anchor, r >= 0, [&] { (void)anchor_scan(memory, q, 1); });
    timed(floor, r >= 0, [&] { (void)sqlite_floor(dir / "index.sqlite"); });
  }
  const double db_mib = static_cast<double>(std::filesystem::file_size(dir / "index.sqlite")) / (1 << 20);
  std::printf("chunks=%zu dims=%zu rounds=%d identical=%s  load %s\n", n, kDim, runs,
              identical ? "yes" : "NO", loadavg().c_str());
  for (const char* name : {"anchor: in-memory scan, 1 thread", "anchor: in-memory scan, 8 threads",
                           "vector_search top-30, cached (warm)", "vector_search top-30, cold (loads)",
                           "vector scan through SQLite (no cache)", "keyword_search common word (~91%)",
                           "keyword_search rare words", "search_chunks rare-word question",
                           "search_chunks common-word question"}) {
    print(name, s[name]);
  }
  const double anchor_cpu = median(s["anchor: in-memory scan, 1 thread"].cpu);
  std::printf(
      "  ratios to the 1-thread anchor's CPU (medians): vector cached %.2fx, cold %.2fx, no cache %.2fx; "
      "wall of the cached vector search %.2fx the 1-thread anchor's\n",
      median(s["vector_search top-30, cached (warm)"].cpu) / anchor_cpu,
      median(s["vector_search top-30, cold (loads)"].cpu) / anchor_cpu,
      median(s["vector scan through SQLite (no cache)"].cpu) / anchor_cpu,
      median(s["vector_search top-30, cached (warm)"].wall) /
          median(s["anchor: in-memory scan, 1 thread"].wall));
  question = {n, median(s["search_chunks rare-word question"].wall),
              median(s["search_chunks rare-word question"].cpu)};
  std::printf("  ratios to the 1-thread anchor's CPU: whole question %.2fx (rare) %.2fx (common)\n",
              median(s["search_chunks rare-word question"].cpu) / anchor_cpu,
              median(s["search_chunks common-word question"].cpu) / anchor_cpu);
  print("SQLite alone reading the vectors", floor);
  print("  with the 1-thread anchor again", floor_anchor);
  std::printf("  SQLite alone reading the vectors (no scoring, 1 thread): %.2fx the anchor's CPU\n",
              median(floor.cpu) / median(floor_anchor.cpu));
  // The mapped file pages are the operating system's page cache: each pooled reader maps the file on its
  // own, and RSS counts a page once for every mapping that touched it, so it can exceed the file; the
  // proportional share counts each page once. The anonymous memory includes the anchor's copy and the
  // cached vectors.
  std::printf(
      "  memory: db %.0f MiB; peak RSS during the searches %.0f MiB (%.2fx db) = mapped file pages %.0f MiB "
      "(proportional share %.0f MiB, %.2fx db) + anonymous %.0f MiB (of it the anchor's vectors %.0f MiB)\n",
      db_mib, peak_kib / 1024.0, peak_kib / 1024.0 / db_mib, file_rss_kib / 1024.0, file_pss_kib / 1024.0,
      file_pss_kib / 1024.0 / db_mib, anon_kib / 1024.0, memory.values.size() * sizeof(float) / 1048576.0);
  std::printf("  cached vectors held: %.0f MiB (budget %.0f MiB)%s\n", held_bytes / 1048576.0,
              default_vector_cache_budget() / 1048576.0,
              held_bytes == 0 ? ": over budget, every question scans through SQLite" : "");
  std::fflush(stdout);
  cache.drop_under(dir);
  // The pooled readers of this size would otherwise keep their mappings into the next size's figures.
  drop_sqlite_readers(dir);
  return identical ? 0 : 2;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "tovik-rag-bench";
  int runs = 9;
  bool check = true;
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--no-check") {
      check = false;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      sizes.push_back(static_cast<std::size_t>(std::strtoull(arg.c_str(), nullptr, 10)));
    }
  }
  if (sizes.empty()) sizes = {100000, 200000};
  int status = 0;
  std::vector<tovik::QuestionCost> questions;
  for (std::size_t n : sizes) {
    questions.emplace_back();
    status = std::max(status, tovik::run(root, n, runs, check, questions.back()));
  }
  // How the whole question grows with the index: each size against the first (medians).
  for (std::size_t i = 1; i < questions.size(); ++i) {
    std::printf("whole rare-word question, %zu against %zu chunks: wall %.2fx, CPU %.2fx (medians)\n",
                questions[i].chunks, questions[0].chunks, questions[i].wall_ms / questions[0].wall_ms,
                questions[i].cpu_ms / questions[0].cpu_ms);
  }
  return status;
}
