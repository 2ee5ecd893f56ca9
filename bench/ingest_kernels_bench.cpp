// BLAKE3 throughput per kernel and chunking throughput, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/blake3.hpp"
#include "indexer/chunker.hpp"

namespace {

void BM_Blake3(benchmark::State& state) {
  // The benchmark argument is the enum's numeric value, so the registered range has to follow the
  // enumerators.
  const auto backend = static_cast<tovik::Blake3Backend>(state.range(0));
  if (!tovik::blake3_backend_supported(backend)) {
    state.SkipWithError("backend not supported here");
    return;
  }
  const std::string data(std::size_t{16} << 20, 'a');
  for (auto _ : state) {
    tovik::Blake3Hasher hasher(backend);
    // 16 MiB goes in as 256 updates of 64 KiB. The update length is fixed, so the data size must
    // stay a multiple of 65536 or the last update would read past the end.
    for (std::size_t pos = 0; pos < data.size(); pos += 65536) hasher.update(data.data() + pos, 65536);
    benchmark::DoNotOptimize(hasher.finalize());
  }
  state.SetLabel(std::string(tovik::blake3_backend_name(backend)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Blake3)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

std::string prose(std::size_t bytes) {
  const std::string sentence = "The quick brown fox jumps over the lazy dog near the riverbank. ";
  std::string out;
  std::size_t n = 0;
  // Seven 64-byte sentences and a blank line make a 450-byte paragraph, which gives the chunker
  // regular breaks.
  while (out.size() < bytes) {
    out += sentence;
    if (++n % 7 == 0) out += "\n\n";
  }
  return out;
}

void BM_ChunkText(benchmark::State& state) {
  // Text and parameters are built outside the loop, so only chunking is timed.
  const std::string text = prose(std::size_t{8} << 20);
  const tovik::ChunkParams params = tovik::derive_chunk_params(2048, 15);
  for (auto _ : state) benchmark::DoNotOptimize(tovik::chunk_text(text, params));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ChunkText)->Unit(benchmark::kMillisecond);

}  // namespace
