// Graph building at its caps, one phase per run so that the peak memory (ru_maxrss) belongs to it:
//   bench_kg_graph neighbours [N] [D]  passage-graph edges: fast search vs the plain in-order loop, with a
//                                      check that both give bit-identical edges (default 4000 x 1536)
//   bench_kg_graph layout [N] [D]      layout_3d of N unit rows of D floats
//   bench_kg_graph entity [N] [C]      build_kg_graph over N entities mentioned in C chunks (default 4000,
//   12000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kg/detail/kg_neighbours.hpp"
#include "kg/kg_entity_graph.hpp"
#include "kg/kg_layout.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is in KiB on Linux and is a high-water mark: it never falls, so set-up memory counts
// too.
long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Row i starts at i * d in one flat array. Normalised Gaussian values give directions spread
// evenly over the sphere, and the fixed seed gives every run the same input.
std::vector<float> unit_rows(std::size_t n, std::size_t d) {
  std::mt19937 rng(11);
  std::normal_distribution<float> value(0.0f, 1.0f);
  std::vector<float> rows(n * d);
  for (float& x : rows) x = value(rng);
  for (std::size_t i = 0; i < n; ++i) unit_normalize(std::span<float>(rows.data() + i * d, d));
  return rows;
}

int bench_neighbours(std::size_t n, std::size_t d) {
  const auto rows = unit_rows(n, d);
  // Random high-dimensional vectors are nearly orthogonal; a low threshold keeps every list full.
  const float min_similarity = -1.0f;
  // The fast search keeps its best of three times, while the plain loop below is timed once. Each
  // pass replaces `fast`, so the edges of the last pass are the ones compared.
  double fast_best = 1e30;
  std::vector<kg_detail::NeighbourEdge> fast;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    fast = kg_detail::neighbour_edges(rows, n, d, 6, min_similarity);
    fast_best = std::min(fast_best, seconds_since(start));
  }
  const auto start = Clock::now();
  const auto plain = kg_detail::neighbour_edges_plain(rows, n, d, 6, min_similarity);
  const double plain_time = seconds_since(start);
  // The vectors are compared element by element, so the same edges in another order count as a
  // difference. The outcome becomes the exit status, which lets a script detect a mismatch.
  const bool same = fast == plain;
  std::printf(
      "neighbours n=%zu d=%zu k=6: plain %.3f s, fast %.3f s (best of 3), ratio %.1fx, edges %zu, identical "
      "%s, "
      "peak %ld MiB\n",
      n, d, plain_time, fast_best, plain_time / fast_best, fast.size(), same ? "yes" : "NO", peak_rss_mib());
  return same ? 0 : 1;
}

int bench_layout(std::size_t n, std::size_t d) {
  const auto rows = unit_rows(n, d);
  const auto start = Clock::now();
  const auto points = layout_3d(rows, n, d);
  // Printing a coordinate makes use of the layout's result and gives a quick value to compare
  // between runs; an empty layout prints 0.
  std::printf("layout n=%zu d=%zu: %.3f s, peak %ld MiB (first x %.4f)\n", n, d, seconds_since(start),
              peak_rss_mib(), points.empty() ? 0.0 : static_cast<double>(points[0].x));
  return 0;
}

// Seeds a temporary store with chunks, entities, mentions and relations, then times only
// build_kg_graph over it. Seeding is untimed, but its memory still counts towards the peak.
int bench_entity(std::size_t n, std::size_t chunks) {
  // The process id keeps runs at the same time in separate folders; the removal below clears what
  // an earlier process with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / ("tovik-kg-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  auto store = open_index_db(dir);
  if (!store) return 1;
  std::vector<ChunkRow> rows;
  // All chunks belong to one file and differ only in their index, since the graph's size here
  // comes from the mentions and relations.
  for (std::size_t c = 0; c < chunks; ++c) {
    rows.push_back(ChunkRow{"/docs/f.md", "h", static_cast<std::int64_t>(c), std::nullopt, "t", {}});
  }
  FileRecord file{"/docs/f.md", "h", 1, 1, 1, static_cast<std::int64_t>(chunks), FileStatus::indexed, {}};
  if (!replace_file_chunks(*store, file, rows)) return 1;
  std::mt19937 rng(5);
  const auto seeded = store->with_connection([&](SqliteConnection& db) {
    // One transaction covers all the inserts; without it SQLite would commit each of the many
    // thousand rows separately.
    return with_transaction(db, [&]() -> Status {
      std::vector<std::string> chunk_ids;
      // The rows above were passed without ids, so the ids are read back here for the mentions to
      // refer to.
      auto ids = db.prepare("SELECT id FROM chunks");
      if (!ids) return fail(ids.error());
      while (auto row = ids->step()) {
        if (!*row) break;
        chunk_ids.push_back(ids->column_text(0));
      }
      std::uniform_int_distribution<std::size_t> pick(0, chunk_ids.size() - 1);
      // This counts failures before a success at 0.3, about 2.3 on average. With the 1 added
      // below, an entity draws about 3.3 mentions, or some 13,300 for 4000 entities.
      std::geometric_distribution<int> extra(0.3);
      // ?1 fills id, key and name alike, so a single binding gives each entity a distinct key.
      auto entity = db.prepare(
          "INSERT INTO kg_entities (id, key, name, kind, summary, mention_count) VALUES (?1, ?1, ?1, ?2, '', "
          "?3)");
      // Chunks are picked with replacement, so an entity can draw the same one twice; OR IGNORE
      // lets a repeated pair pass instead of stopping the seeding.
      auto mention = db.prepare("INSERT OR IGNORE INTO kg_mentions (entity_id, chunk_id) VALUES (?1, ?2)");
      auto relation = db.prepare(
          "INSERT INTO kg_relations (id, source_id, target_id, label, weight) VALUES (?1, ?2, ?3, 'r', 1.0)");
      if (!entity || !mention || !relation) return fail(AppError::other("prepare"));
      const char* kinds[] = {"concept", "person", "technology", "event", "organization"};
      // The three statements are prepared once and reused. Each is reset before it is bound,
      // because SQLite refuses new bindings on a statement that has been stepped and not reset.
      for (std::size_t e = 0; e < n; ++e) {
        const std::string id = "e" + std::to_string(e);
        const int mentions = 1 + extra(rng);
        (void)entity->reset();
        (void)entity->bind(1, std::string_view(id));
        (void)entity->bind(2, std::string_view(kinds[e % 5]));
        (void)entity->bind(3, static_cast<std::int64_t>(mentions));
        if (auto ran = entity->run(); !ran) return ran;
        for (int m = 0; m < mentions; ++m) {
          (void)mention->reset();
          (void)mention->bind(1, std::string_view(id));
          (void)mention->bind(2, std::string_view(chunk_ids[pick(rng)]));
          if (auto ran = mention->run(); !ran) return ran;
        }
        // Each entity after the first is linked from the one before it, e0 to e1 to e2, so n
        // entities get n - 1 relations in one connected chain. Both ends already exist when the
        // relation is inserted.
        if (e > 0) {
          (void)relation->reset();
          const std::string rid = "r" + std::to_string(e);
          const std::string source = "e" + std::to_string(e - 1);
          (void)relation->bind(1, std::string_view(rid));
          (void)relation->bind(2, std::string_view(source));
          (void)relation->bind(3, std::string_view(id));
          if (auto ran = relation->run(); !ran) return ran;
        }
      }
      return Status{};
    });
  });
  if (!seeded) {
    std::fprintf(stderr, "seed failed: %s\n", app_error_fmt(seeded.error()).c_str());
    return 1;
  }
  // Taken after seeding. As the peak cannot fall, a final figure equal to this one means the build
  // fitted within memory already reached, not that it used none.
  const long before = peak_rss_mib();
  const auto start = Clock::now();
  auto graph = build_kg_graph(*store, "bench");
  const double took = seconds_since(start);
  // Removed before the result is tested, so a failed build leaves no folder behind either.
  std::filesystem::remove_all(dir);
  if (!graph) return 1;
  std::printf(
      "entity graph n=%zu chunks=%zu: %.3f s, nodes %zu, edges %zu, peak %ld MiB (before build %ld MiB)\n", n,
      chunks, took, graph->nodes.size(), graph->edges.size(), peak_rss_mib(), before);
  return 0;
}

}  // namespace
}  // namespace tovik

// Exit status is 0 on success, 1 for a failed phase or differing edges, and 2 for an unknown mode.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "neighbours";
  // Arguments go by position, so the second number can be given only after the first; a missing
  // one takes its mode's default.
  const auto arg = [&](int i, std::size_t fallback) {
    return argc > i ? static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)) : fallback;
  };
  if (mode == "neighbours") return tovik::bench_neighbours(arg(2, 4000), arg(3, 1536));
  if (mode == "layout") return tovik::bench_layout(arg(2, 4000), arg(3, 1536));
  if (mode == "entity") return tovik::bench_entity(arg(2, 4000), arg(3, 12000));
  std::fprintf(stderr, "usage: bench_kg_graph neighbours|layout|entity [N] [D|chunks]\n");
  return 2;
}
