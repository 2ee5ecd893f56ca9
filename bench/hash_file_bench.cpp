// Fingerprints one file the way the walker does (64 KiB reads, one thread) and prints seconds and hash.
#include <chrono>
#include <cstdio>

#include "core/error.hpp"
#include "indexer/walker.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto candidate = tovik::fingerprint_file(argv[1], "txt", std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!candidate) {
    std::fprintf(stderr, "%s\n", tovik::app_error_fmt(candidate.error()).c_str());
    return 1;
  }
  std::printf("%.4f %s\n", seconds, candidate->hash.c_str());
  return 0;
}
