// BLAKE3 constants and the compression kernels shared by the portable code and the x86 vector code.
// Private to core: only blake3.cpp, blake3_x86.cpp and the kernel tests include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovik::blake3_detail {

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;
inline constexpr std::size_t kBlocksPerChunk = kChunkLen / kBlockLen;

inline constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                         0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

inline constexpr std::uint8_t kChunkStart = 1;
inline constexpr std::uint8_t kChunkEnd = 2;
inline constexpr std::uint8_t kParent = 4;
inline constexpr std::uint8_t kRoot = 8;

// Message word order of each of the seven rounds: round r applies the fixed permutation r times.
constexpr std::array<std::array<std::uint8_t, 16>, 7> make_schedule() {
  constexpr std::uint8_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> schedule{};
  for (std::uint8_t i = 0; i < 16; ++i) schedule[0][i] = i;
  for (std::size_t r = 1; r < 7; ++r) {
    for (std::size_t i = 0; i < 16; ++i) schedule[r][i] = schedule[r - 1][kPermutation[i]];
  }
  return schedule;
}
inline constexpr auto kSchedule = make_schedule();

// What one call of a many-input kernel hashes: as many inputs as the kernel has lanes, input i being
// `blocks` whole blocks at input + i * stride. Whole chunks are 16 blocks at a stride of one chunk with
// the counter stepping per lane and the start and end flags on the first and last block; parent nodes
// are one block each, packed one after another, with counter 0 and the parent flag.
struct ManyInputs {
  const std::uint8_t* input = nullptr;
  std::size_t stride = 0;
  std::size_t blocks = 0;
  std::uint64_t counter = 0;
  bool increment_counter = false;
  std::uint8_t flags = 0;
  std::uint8_t flags_start = 0;
  std::uint8_t flags_end = 0;
};

// The reference: `count` inputs one after another, without vector instructions (the key is the IV).
void hash_many_portable(const ManyInputs& in, std::size_t count, std::uint8_t* out);
// Each writes the chaining value of input i (32 bytes, little-endian words) to out + 32 * i.
void hash_many_sse41(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out);   // 4 lanes
void hash_many_avx2(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out);    // 8 lanes
void hash_many_avx512(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out);  // 16 lanes

}  // namespace tovik::blake3_detail
