// A mutation driver for the fuzz targets when they must be built with g++ (clang 14 cannot compile
// std::expected against Debian's libstdc++): random flips, inserts, deletions and splices of the seed
// files for a fixed number of seconds. No coverage feedback. Usage: driver SECONDS SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const double seconds = std::atof(argv[1]);
  std::vector<std::string> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::mt19937_64 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = input.empty() ? 0 : rng() % input.size();
      switch (rng() % 5) {
        case 0:
          if (!input.empty()) input[pos] = static_cast<char>(rng());
          break;
        case 1:
          input.insert(pos, 1 + rng() % 16, static_cast<char>(rng()));
          break;
        case 2:
          if (!input.empty()) input.erase(pos, 1 + rng() % 64);
          break;
        case 3:
          input.resize(pos);
          break;
        default: {
          const std::string& other = seeds[rng() % seeds.size()];
          if (!other.empty()) input.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 256));
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
  }
  std::printf("runs: %llu\n", static_cast<unsigned long long>(runs));
  return 0;
}
