// Loading, checking and scoring the cached vectors. Lock order: an entry's mutex, then the cache's; the
// cache's mutex is never held while the database is read.
// Why "PRAGMA data_version" decides: its value on one connection changes whenever another connection has
// committed since that connection last read it, which is the test SQLite itself uses to keep its page
// cache coherent. The cache's connection never writes, so every writer (the indexer, clearing, another
// process) moves it. Writes that leave the vectors alone (knowledge-graph rows, say) move it too; the next
// question then reads the vectors again, which costs about what one scan through SQLite costs.
#include "rag/vector_cache.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/fs.hpp"
#include "core/sqlite_readers.hpp"
#include "rag/ranking.hpp"
#include "rag/vector_score.hpp"

namespace tovik {
namespace {

// The buffer is mapped in huge-page multiples and asked for huge pages: at 100,000 x 1,536 floats, faulting
// it in 4 KiB pages cost more than reading the vectors out of SQLite, and each question's pass over the
// buffer takes fewer TLB misses.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this many rows per lane one lane is quicker than starting threads.
constexpr std::size_t kRowsPerLaneMin = 4096;
constexpr unsigned kMaxLanes = 8;
static_assert(kMaxLanes < kSqliteReaderSlots - 1, "the last reader slot is the keyword query's");

// Only the row ids, which SQLite takes from the smallest index (in that index's order, sorted afterwards);
// asking for the vectors' type or length, or for table order, costs several times as much.
constexpr std::string_view kRowsSql = "SELECT rowid FROM chunks";
constexpr std::string_view kRangeSql = "SELECT rowid, vector FROM chunks WHERE rowid BETWEEN ?1 AND ?2";
constexpr std::string_view kFetchSql =
    "SELECT id, file_path, chunk_index, page, text FROM chunks WHERE rowid = ?1";
// A connection that never writes and, like the pooled readers, reads the file through a memory mapping.
constexpr std::string_view kWatchPragmas = "PRAGMA query_only=1; PRAGMA mmap_size=17179869184;";

// Anonymous memory mapped for the vectors; page-aligned, so every row of a length that is a multiple of
// 16 floats starts on a cache line. Not thread-safe; one owner.
class MappedFloats {
 public:
  MappedFloats() = default;
  MappedFloats(const MappedFloats&) = delete;
  MappedFloats& operator=(const MappedFloats&) = delete;
  ~MappedFloats() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
  }

  // False when the memory cannot be had.
  bool allocate(std::size_t count) {
    const std::size_t want = count * sizeof(float);
    bytes_ = (want + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    (void)::madvise(p, bytes_, MADV_HUGEPAGE);  // advice only: without huge pages it still works
    data_ = static_cast<float*>(p);
    return true;
  }
  float* get() const { return data_; }

 private:
  float* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// One database's vectors of one length, row after row in table order. Immutable once loaded.
struct Vectors {
  std::size_t bytes = 0;  // what the budget counts for these vectors
  std::size_t dim = 0;
  std::vector<std::int64_t> rowids;
  MappedFloats values;

  std::size_t rows() const { return rowids.size(); }
  const char* row(std::size_t i) const { return reinterpret_cast<const char*>(values.get() + i * dim); }
};

std::size_t bytes_for(std::size_t rows, std::size_t dim) {
  return rows * dim * sizeof(float) + rows * sizeof(std::int64_t);
}

unsigned lanes_for(std::size_t rows) {
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxLanes));
  return static_cast<unsigned>(std::clamp<std::size_t>(rows / kRowsPerLaneMin, 1, cores));
}

Result<std::int64_t> data_version(SqliteConnection& db) {
  auto query = db.prepare("PRAGMA data_version");
  if (!query) return fail(std::move(query).error());
  auto row = query->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AppError::sqlite("PRAGMA data_version returned no row"));
  return query->column_int64(0);
}

// Reads the rows at positions [first, first + count) of `rowids` (every row of the table, in order) in a
// read transaction of its own, and copies those whose vector has `dim` floats to the front of the same
// positions of `out` and `kept_rowids`; counts `started` down once that transaction holds its snapshot.
// The number of rows kept, or nothing when the rows read are not the rows expected or a vector is not a
// blob (the caller then discards the load, and the scan reports such a vector).
std::optional<std::size_t> load_range(const std::filesystem::path& file, unsigned slot,
                                      const std::vector<std::int64_t>& rowids, std::size_t first,
                                      std::size_t count, std::size_t dim, float* out,
                                      std::int64_t* kept_rowids, std::latch& started) {
  bool signalled = false;
  const auto signal = [&] {
    if (!std::exchange(signalled, true)) started.count_down();
  };
  auto reader = lease_sqlite_reader(file, slot);
  if (!reader) {
    signal();
    return std::nullopt;
  }
  SqliteConnection& db = reader->connection();
  if (!db.exec("BEGIN")) {
    signal();
    return std::nullopt;
  }
  bool ok = false;
  std::size_t at = first;
  std::size_t kept = 0;
  if (auto scan = db.prepare(kRangeSql);
      scan && scan->bind(1, rowids[first]) && scan->bind(2, rowids[first + count - 1])) {
    const std::size_t row_bytes = dim * sizeof(float);
    ok = true;
    while (ok) {
      auto more = scan->step();
      signal();
      if (!more) {
        ok = false;
        break;
      }
      if (!*more) break;
      const std::int64_t rowid = scan->column_int64(0);
      if (at == first + count || rowid != rowids[at] || scan->column_type(1) != SqliteType::blob) {
        ok = false;
        break;
      }
      ++at;
      const std::string_view bytes = scan->column_blob_view(1);
      if (bytes.size() != row_bytes) continue;  // another model's vector, none at all, or a torn blob
      std::memcpy(out + kept * dim, bytes.data(), row_bytes);
      kept_rowids[kept] = rowid;
      ++kept;
    }
    ok = ok && at == first + count;
  }
  signal();
  (void)db.exec("COMMIT");
  if (!ok) return std::nullopt;
  return kept;
}

// Scores rows [lo, hi) into `top` (row positions), exactly as the scan scores them.
void score_rows(const Vectors& v, std::span<const float> query, float q_norm_sq, std::size_t lo,
                std::size_t hi, TopList<std::size_t>& top) {
  const char* rows[kScoreBatch];
  float scores[kScoreBatch];
  for (std::size_t r = lo; r < hi; r += kScoreBatch) {
    const std::size_t count = std::min(kScoreBatch, hi - r);
    for (std::size_t k = 0; k < count; ++k) rows[k] = v.row(r + k);
    cosine_similarity_rows(query, q_norm_sq, rows, count, scores);
    for (std::size_t k = 0; k < count; ++k) {
      // As in the scan: a NaN similarity is no similarity, and must not block better rows.
      if (!std::isnan(scores[k])) top.offer(scores[k], r + k);
    }
  }
}

// The best `limit` row positions, in the order and with the tie-breaks of one pass in table order.
std::vector<Scored<std::size_t>> score_all(const Vectors& v, std::span<const float> query, float q_norm_sq,
                                           std::size_t limit) {
  const std::size_t n = v.rows();
  const unsigned lanes = lanes_for(n);
  std::vector<TopList<std::size_t>> tops(lanes, TopList<std::size_t>(limit));
  if (lanes == 1) {
    score_rows(v, query, q_norm_sq, 0, n, tops[0]);
  } else {
    std::vector<std::jthread> threads;
    threads.reserve(lanes);
    for (unsigned l = 0; l < lanes; ++l) {
      threads.emplace_back(
          [&, l] { score_rows(v, query, q_norm_sq, n * l / lanes, n * (l + 1) / lanes, tops[l]); });
    }
  }
  // Each lane's best `limit`, offered again in table order, gives the best `limit` of one pass.
  TopList<std::size_t> top(limit);
  for (auto& lane : tops) {
    std::vector<Scored<std::size_t>> kept = std::move(lane).take();
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    for (const auto& entry : kept) top.offer(entry.score, entry.value);
  }
  return std::move(top).take();
}

}  // namespace

struct VectorCache::Impl {
  // One database file's cache.
  struct Entry {
    explicit Entry(std::string k) : key(std::move(k)) {}
    const std::string key;

    std::mutex mutex;                       // held while the database is checked or the vectors loaded
    std::optional<SqliteConnection> watch;  // guarded by mutex; never writes
    FileId id;                              // guarded by mutex; the file `watch` has open
    std::int64_t version = 0;               // guarded by mutex; data_version the vectors were read at
    // The data_version and the vector length at which the budget refused the vectors: not tried again
    // until the database changes.
    std::optional<std::pair<std::int64_t, std::size_t>> refused;  // guarded by mutex
    // data_version at the previous question; none before the first question on `watch`.
    std::optional<std::int64_t> seen;  // guarded by mutex

    std::shared_ptr<const Vectors> vectors;  // guarded by Impl::mutex
  };

  explicit Impl(std::size_t budget_bytes) : budget(budget_bytes) {}

  std::shared_ptr<Entry> entry_for(const std::string& key);
  std::shared_ptr<const Vectors> vectors_of(const Entry& entry) const;
  void release(Entry& entry);
  // Makes room for `bytes` by dropping other files' vectors; false when they exceed the budget or the
  // entry has left the cache meanwhile.
  bool reserve(const Entry& entry, std::size_t bytes);
  void unreserve(std::size_t bytes);
  // Keeps the loaded vectors in the entry, or gives their reservation back when the entry has left the
  // cache during the load (its workspace deleted, say).
  void publish(Entry& entry, std::shared_ptr<const Vectors> vectors);

  // Opens `watch` on the file when it is not open on this very file; reads its data_version.
  std::optional<std::int64_t> check_locked(const std::lock_guard<std::mutex>& held, Entry& entry,
                                           const std::filesystem::path& file, FileId id);
  std::shared_ptr<const Vectors> load_locked(const std::lock_guard<std::mutex>& held, Entry& entry,
                                             const std::filesystem::path& file, std::size_t dim);
  std::optional<std::vector<RetrievedChunk>> fetch_locked(const std::lock_guard<std::mutex>& held,
                                                          Entry& entry, FileId id, std::int64_t version,
                                                          const Vectors& vectors,
                                                          const std::vector<Scored<std::size_t>>& winners);

  const std::size_t budget;
  mutable std::mutex mutex;
  std::list<std::shared_ptr<Entry>> entries;  // guarded by mutex; most recently used first
  std::size_t held = 0;                       // guarded by mutex
  std::uint64_t loads = 0;                    // guarded by mutex
};

std::shared_ptr<VectorCache::Impl::Entry> VectorCache::Impl::entry_for(const std::string& key) {
  std::list<std::shared_ptr<Entry>> leaving;  // freed once the lock is released
  std::lock_guard lock(mutex);
  auto it = std::ranges::find(entries, key, [](const auto& e) { return e->key; });
  if (it != entries.end()) {
    entries.splice(entries.begin(), entries, it);
    return entries.front();
  }
  entries.push_front(std::make_shared<Entry>(key));
  while (entries.size() > kVectorCacheFiles) {
    Entry& last = *entries.back();
    if (last.vectors) held -= last.vectors->bytes;
    last.vectors.reset();
    leaving.splice(leaving.end(), entries, std::prev(entries.end()));
  }
  return entries.front();
}

std::shared_ptr<const Vectors> VectorCache::Impl::vectors_of(const Entry& entry) const {
  std::lock_guard lock(mutex);
  return entry.vectors;
}

void VectorCache::Impl::release(Entry& entry) {
  std::shared_ptr<const Vectors> leaving;
  std::lock_guard lock(mutex);
  if (entry.vectors) held -= entry.vectors->bytes;
  leaving = std::exchange(entry.vectors, nullptr);
}

bool VectorCache::Impl::reserve(const Entry& entry, std::size_t bytes) {
  std::vector<std::shared_ptr<const Vectors>> leaving;
  std::lock_guard lock(mutex);
  if (bytes > budget) return false;
  if (std::ranges::find(entries, &entry, [](const auto& e) { return e.get(); }) == entries.end())
    return false;
  for (auto it = entries.rbegin(); held + bytes > budget && it != entries.rend(); ++it) {
    Entry& other = **it;
    if (&other == &entry || !other.vectors) continue;
    held -= other.vectors->bytes;
    leaving.push_back(std::exchange(other.vectors, nullptr));
  }
  if (held + bytes > budget) return false;
  held += bytes;
  return true;
}

void VectorCache::Impl::unreserve(std::size_t bytes) {
  std::lock_guard lock(mutex);
  held -= bytes;
}

void VectorCache::Impl::publish(Entry& entry, std::shared_ptr<const Vectors> vectors) {
  std::lock_guard lock(mutex);
  ++loads;
  if (std::ranges::find(entries, &entry, [](const auto& e) { return e.get(); }) == entries.end()) {
    held -= vectors->bytes;
    return;
  }
  entry.vectors = std::move(vectors);
}

std::optional<std::int64_t> VectorCache::Impl::check_locked(const std::lock_guard<std::mutex>& /*held*/,
                                                            Entry& entry, const std::filesystem::path& file,
                                                            FileId id) {
  if (!entry.watch || entry.id != id) {
    release(entry);
    entry.watch.reset();
    entry.refused.reset();
    entry.seen.reset();
    auto opened = SqliteConnection::open(file);
    if (!opened || !opened->exec(kWatchPragmas)) return std::nullopt;
    entry.watch.emplace(std::move(*opened));
    entry.id = id;
  }
  auto version = data_version(*entry.watch);
  if (!version) return std::nullopt;
  return *version;
}

std::shared_ptr<const Vectors> VectorCache::Impl::load_locked(const std::lock_guard<std::mutex>& /*held*/,
                                                              Entry& entry, const std::filesystem::path& file,
                                                              std::size_t dim) {
  SqliteConnection& db = *entry.watch;
  auto vectors = std::make_shared<Vectors>();
  vectors->dim = dim;
  std::int64_t version = 0;
  // Every row id first, in one snapshot; the rows of another length are only known once read.
  std::vector<std::int64_t> all;
  {
    if (!db.exec("BEGIN")) return nullptr;
    bool ok = false;
    if (auto v = data_version(db)) {
      version = *v;
      if (auto rows = db.prepare(kRowsSql)) {
        ok = true;
        while (true) {
          auto more = rows->step();
          if (!more) ok = false;
          if (!ok || !*more) break;
          all.push_back(rows->column_int64(0));
        }
      }
    }
    (void)db.exec("COMMIT");
    if (!ok) return nullptr;
    std::sort(all.begin(), all.end());
  }
  const std::size_t n = all.size();
  // Room for every row; the budget counts it all, also when some rows turn out to have another length.
  vectors->bytes = bytes_for(n, dim);
  if (!reserve(entry, vectors->bytes)) {
    entry.refused = std::pair(version, dim);
    return nullptr;
  }
  if (n > 0) {
    vectors->rowids.resize(n);
    if (!vectors->values.allocate(n * dim)) {
      unreserve(vectors->bytes);
      return nullptr;
    }
    // The vectors in row-id ranges on pooled readers. Their snapshots start after the row ids' did; if
    // data_version has not moved once all have started, they all see the database the row ids came from.
    const unsigned lanes = lanes_for(n);
    std::vector<std::optional<std::size_t>> kept(lanes);
    std::latch started(lanes);
    bool same_snapshot = false;
    {
      std::vector<std::jthread> threads;
      threads.reserve(lanes);
      for (unsigned l = 0; l < lanes; ++l) {
        const std::size_t first = n * l / lanes;
        const std::size_t count = n * (l + 1) / lanes - first;
        threads.emplace_back([&, l, first, count] {
          kept[l] = load_range(file, l, all, first, count, dim, vectors->values.get() + first * dim,
                               vectors->rowids.data() + first, started);
        });
      }
      started.wait();
      auto after = data_version(db);
      same_snapshot = after && *after == version;
    }
    if (!same_snapshot || std::ranges::any_of(kept, [](const auto& k) { return !k; })) {
      unreserve(vectors->bytes);
      return nullptr;
    }
    // Close the gaps left by rows of another length, so the kept rows lie one after another.
    std::size_t end = 0;
    for (unsigned l = 0; l < lanes; ++l) {
      const std::size_t first = n * l / lanes;
      if (end != first) {
        std::memmove(vectors->values.get() + end * dim, vectors->values.get() + first * dim,
                     *kept[l] * dim * sizeof(float));
        std::memmove(vectors->rowids.data() + end, vectors->rowids.data() + first,
                     *kept[l] * sizeof(std::int64_t));
      }
      end += *kept[l];
    }
    vectors->rowids.resize(end);
  }
  entry.version = version;
  entry.refused.reset();
  std::shared_ptr<const Vectors> loaded = std::move(vectors);
  publish(entry, loaded);
  return loaded;
}

std::optional<std::vector<RetrievedChunk>> VectorCache::Impl::fetch_locked(
    const std::lock_guard<std::mutex>& /*held*/, Entry& entry, FileId id, std::int64_t version,
    const Vectors& vectors, const std::vector<Scored<std::size_t>>& winners) {
  if (!entry.watch || entry.id != id) return std::nullopt;
  SqliteConnection& db = *entry.watch;
  if (!db.exec("BEGIN")) return std::nullopt;
  std::optional<std::vector<RetrievedChunk>> out;
  // Only in a snapshot that still holds the vectors that were scored.
  if (auto now = data_version(db); now && *now == version) {
    if (auto fetch = db.prepare(kFetchSql)) {
      out.emplace();
      out->reserve(winners.size());
      for (const auto& winner : winners) {
        if (!fetch->reset() || !fetch->bind(1, vectors.rowids[winner.value])) {
          out.reset();
          break;
        }
        auto row = fetch->step();
        if (!row || !*row) {
          out.reset();
          break;
        }
        auto chunk = map_chunk_row(*fetch);
        if (!chunk) {
          out.reset();
          break;
        }
        chunk->score = winner.score;
        out->push_back(std::move(*chunk));
      }
    }
  }
  (void)db.exec("COMMIT");
  return out;
}

VectorCache::VectorCache(std::size_t budget_bytes) : impl_(std::make_unique<Impl>(budget_bytes)) {}
VectorCache::~VectorCache() = default;

std::optional<std::vector<RetrievedChunk>> VectorCache::search(const std::filesystem::path& db_file,
                                                               std::span<const float> query, float q_norm_sq,
                                                               std::size_t limit) {
  if (query.empty() || limit == 0) return std::nullopt;
  const std::optional<FileId> id = file_id(db_file);
  if (!id) return std::nullopt;
  const auto entry = impl_->entry_for(db_file.lexically_normal().string());
  std::shared_ptr<const Vectors> vectors;
  std::int64_t version = 0;
  {
    std::lock_guard held(entry->mutex);
    const auto now = impl_->check_locked(held, *entry, db_file, *id);
    if (!now) return std::nullopt;
    // Vectors are read again only once the database has held still from one question to the next: while
    // it is being written (a file indexed after another, a knowledge-graph extraction), each load would
    // be stale by the next question, and the scan costs less than a load.
    const bool settled = !entry->seen || *entry->seen == *now;
    entry->seen = *now;
    vectors = impl_->vectors_of(*entry);
    if (!vectors || entry->version != *now || vectors->dim != query.size()) {
      if (entry->refused == std::pair(*now, query.size())) return std::nullopt;
      if (!settled) return std::nullopt;
      impl_->release(*entry);
      vectors.reset();
      vectors = impl_->load_locked(held, *entry, db_file, query.size());
      if (!vectors) return std::nullopt;
    }
    version = entry->version;
  }
  const std::vector<Scored<std::size_t>> winners = score_all(*vectors, query, q_norm_sq, limit);
  std::lock_guard held(entry->mutex);
  return impl_->fetch_locked(held, *entry, *id, version, *vectors, winners);
}

void VectorCache::drop_under(const std::filesystem::path& data_dir) {
  const std::string prefix = (data_dir / "").lexically_normal().string();
  std::list<std::shared_ptr<Impl::Entry>> leaving;  // freed once the lock is released
  std::lock_guard lock(impl_->mutex);
  for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
    auto next = std::next(it);
    if ((*it)->key.starts_with(prefix)) {
      if ((*it)->vectors) impl_->held -= (*it)->vectors->bytes;
      (*it)->vectors.reset();
      leaving.splice(leaving.end(), impl_->entries, it);
    }
    it = next;
  }
}

VectorCacheStats VectorCache::stats() const {
  std::lock_guard lock(impl_->mutex);
  return VectorCacheStats{impl_->held, impl_->loads};
}

std::size_t default_vector_cache_budget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kVectorCacheCeilingBytes;
  const std::size_t quarter = static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page_size);
  return std::min(kVectorCacheCeilingBytes, quarter);
}

}  // namespace tovik
