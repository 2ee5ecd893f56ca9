// BLAKE3 vector kernels for x86-64: 4, 8 or 16 whole chunks hashed side by side, one chunk per lane.
// Each region is compiled for its instruction set through a target pragma; blake3.cpp picks one at run
// time after asking the processor, so this file never runs code the processor lacks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/detail/blake3_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

namespace tovik::blake3_detail {
namespace {

// ---- SSE4.1: four lanes ----
#pragma GCC push_options
#pragma GCC target("sse4.1")

inline __m128i add4(__m128i a, __m128i b) {
  return _mm_add_epi32(a, b);
}
inline __m128i xor4(__m128i a, __m128i b) {
  return _mm_xor_si128(a, b);
}
inline __m128i rot16_4(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
inline __m128i rot8_4(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
inline __m128i rot12_4(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
inline __m128i rot7_4(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}

inline void g4(__m128i* v, int a, int b, int c, int d, __m128i x, __m128i y) {
  v[a] = add4(add4(v[a], v[b]), x);
  v[d] = rot16_4(xor4(v[d], v[a]));
  v[c] = add4(v[c], v[d]);
  v[b] = rot12_4(xor4(v[b], v[c]));
  v[a] = add4(add4(v[a], v[b]), y);
  v[d] = rot8_4(xor4(v[d], v[a]));
  v[c] = add4(v[c], v[d]);
  v[b] = rot7_4(xor4(v[b], v[c]));
}

inline void transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  const __m128i t1 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t2);
  r1 = _mm_unpackhi_epi64(t0, t2);
  r2 = _mm_unpacklo_epi64(t1, t3);
  r3 = _mm_unpackhi_epi64(t1, t3);
}

void hash4(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter, std::uint8_t* out) {
  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm_set1_epi32(static_cast<int>(key[i]));
  alignas(16) std::uint32_t lo[4];
  alignas(16) std::uint32_t hi[4];
  for (int lane = 0; lane < 4; ++lane) {
    lo[lane] = static_cast<std::uint32_t>(counter + lane);
    hi[lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
  }
  const __m128i counter_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i counter_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  for (std::size_t b = 0; b < kBlocksPerChunk; ++b) {
    __m128i m[16];
    for (int quarter = 0; quarter < 4; ++quarter) {
      __m128i r[4];
      for (int lane = 0; lane < 4; ++lane) {
        r[lane] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(input + lane * kChunkLen + b * kBlockLen + 16 * quarter));
      }
      transpose4(r[0], r[1], r[2], r[3]);
      for (int k = 0; k < 4; ++k) m[4 * quarter + k] = r[k];
    }
    int flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b == kBlocksPerChunk - 1) flags |= kChunkEnd;
    __m128i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm_set1_epi32(static_cast<int>(kIv[0])),
                     _mm_set1_epi32(static_cast<int>(kIv[1])),
                     _mm_set1_epi32(static_cast<int>(kIv[2])),
                     _mm_set1_epi32(static_cast<int>(kIv[3])),
                     counter_lo,
                     counter_hi,
                     _mm_set1_epi32(static_cast<int>(kBlockLen)),
                     _mm_set1_epi32(flags)};
    for (const auto& s : kSchedule) {
      g4(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      g4(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      g4(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      g4(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      g4(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      g4(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      g4(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      g4(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] = xor4(v[i], v[i + 8]);
  }
  transpose4(h[0], h[1], h[2], h[3]);
  transpose4(h[4], h[5], h[6], h[7]);
  for (int lane = 0; lane < 4; ++lane) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane), h[lane]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane + 16), h[lane + 4]);
  }
}

#pragma GCC pop_options

// ---- AVX2: eight lanes ----
#pragma GCC push_options
#pragma GCC target("avx2")

inline __m256i add8(__m256i a, __m256i b) {
  return _mm256_add_epi32(a, b);
}
inline __m256i xor8(__m256i a, __m256i b) {
  return _mm256_xor_si256(a, b);
}
inline __m256i rot16_8(__m256i x) {
  return _mm256_shuffle_epi8(x, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12,
                                                15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
inline __m256i rot8_8(__m256i x) {
  return _mm256_shuffle_epi8(x, _mm256_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1, 12, 15,
                                                14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
inline __m256i rot12_8(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
inline __m256i rot7_8(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

inline void g8(__m256i* v, int a, int b, int c, int d, __m256i x, __m256i y) {
  v[a] = add8(add8(v[a], v[b]), x);
  v[d] = rot16_8(xor8(v[d], v[a]));
  v[c] = add8(v[c], v[d]);
  v[b] = rot12_8(xor8(v[b], v[c]));
  v[a] = add8(add8(v[a], v[b]), y);
  v[d] = rot8_8(xor8(v[d], v[a]));
  v[c] = add8(v[c], v[d]);
  v[b] = rot7_8(xor8(v[b], v[c]));
}

// Rows become columns: r[i] word j moves to r[j] word i.
inline void transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The sixteen message words of block `b` of eight chunks, word-major.
inline void load_message8(const std::uint8_t* input, std::size_t b, __m256i* m) {
  for (int half = 0; half < 2; ++half) {
    for (int lane = 0; lane < 8; ++lane) {
      m[8 * half + lane] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(input + lane * kChunkLen + b * kBlockLen + 32 * half));
    }
    transpose8(m + 8 * half);
  }
}

void hash8(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter, std::uint8_t* out) {
  __m256i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm256_set1_epi32(static_cast<int>(key[i]));
  alignas(32) std::uint32_t lo[8];
  alignas(32) std::uint32_t hi[8];
  for (int lane = 0; lane < 8; ++lane) {
    lo[lane] = static_cast<std::uint32_t>(counter + lane);
    hi[lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
  }
  const __m256i counter_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i counter_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
  for (std::size_t b = 0; b < kBlocksPerChunk; ++b) {
    __m256i m[16];
    load_message8(input, b, m);
    int flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b == kBlocksPerChunk - 1) flags |= kChunkEnd;
    __m256i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm256_set1_epi32(static_cast<int>(kIv[0])),
                     _mm256_set1_epi32(static_cast<int>(kIv[1])),
                     _mm256_set1_epi32(static_cast<int>(kIv[2])),
                     _mm256_set1_epi32(static_cast<int>(kIv[3])),
                     counter_lo,
                     counter_hi,
                     _mm256_set1_epi32(static_cast<int>(kBlockLen)),
                     _mm256_set1_epi32(flags)};
    for (const auto& s : kSchedule) {
      g8(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      g8(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      g8(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      g8(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      g8(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      g8(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      g8(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      g8(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] = xor8(v[i], v[i + 8]);
  }
  transpose8(h);
  for (int lane = 0; lane < 8; ++lane)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * lane), h[lane]);
}

#pragma GCC pop_options

// ---- AVX-512: sixteen lanes; rotations are single instructions ----
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx2")
// GCC 12's AVX-512 headers build their "undefined" vectors from self-initialised variables, which
// -Wmaybe-uninitialized reports inside every inlined intrinsic; the values are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

inline void g16(__m512i* v, int a, int b, int c, int d, __m512i x, __m512i y) {
  v[a] = _mm512_add_epi32(_mm512_add_epi32(v[a], v[b]), x);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 16);
  v[c] = _mm512_add_epi32(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 12);
  v[a] = _mm512_add_epi32(_mm512_add_epi32(v[a], v[b]), y);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 8);
  v[c] = _mm512_add_epi32(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 7);
}

void hash16(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter, std::uint8_t* out) {
  __m512i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm512_set1_epi32(static_cast<int>(key[i]));
  alignas(64) std::uint32_t lo[16];
  alignas(64) std::uint32_t hi[16];
  for (int lane = 0; lane < 16; ++lane) {
    lo[lane] = static_cast<std::uint32_t>(counter + lane);
    hi[lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
  }
  const __m512i counter_lo = _mm512_load_si512(lo);
  const __m512i counter_hi = _mm512_load_si512(hi);
  for (std::size_t b = 0; b < kBlocksPerChunk; ++b) {
    // Lanes 0-7 and 8-15 are transposed as two groups of eight and joined word by word.
    __m256i low[16];
    __m256i high[16];
    load_message8(input, b, low);
    load_message8(input + 8 * kChunkLen, b, high);
    __m512i m[16];
    for (int k = 0; k < 16; ++k) m[k] = _mm512_inserti64x4(_mm512_castsi256_si512(low[k]), high[k], 1);
    int flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b == kBlocksPerChunk - 1) flags |= kChunkEnd;
    __m512i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm512_set1_epi32(static_cast<int>(kIv[0])),
                     _mm512_set1_epi32(static_cast<int>(kIv[1])),
                     _mm512_set1_epi32(static_cast<int>(kIv[2])),
                     _mm512_set1_epi32(static_cast<int>(kIv[3])),
                     counter_lo,
                     counter_hi,
                     _mm512_set1_epi32(static_cast<int>(kBlockLen)),
                     _mm512_set1_epi32(flags)};
    for (const auto& s : kSchedule) {
      g16(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      g16(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      g16(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      g16(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      g16(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      g16(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      g16(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      g16(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] = _mm512_xor_si512(v[i], v[i + 8]);
  }
  __m256i low[8];
  __m256i high[8];
  for (int i = 0; i < 8; ++i) {
    low[i] = _mm512_castsi512_si256(h[i]);
    high[i] = _mm512_extracti64x4_epi64(h[i], 1);
  }
  transpose8(low);
  transpose8(high);
  for (int lane = 0; lane < 8; ++lane) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * lane), low[lane]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (lane + 8)), high[lane]);
  }
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

}  // namespace

void hash_chunks_sse41(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter,
                       std::uint8_t* out) {
  hash4(input, key, counter, out);
}
void hash_chunks_avx2(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter,
                      std::uint8_t* out) {
  hash8(input, key, counter, out);
}
void hash_chunks_avx512(const std::uint8_t* input, const std::uint32_t key[8], std::uint64_t counter,
                        std::uint8_t* out) {
  hash16(input, key, counter, out);
}

}  // namespace tovik::blake3_detail

#else

namespace tovik::blake3_detail {
// Other processors never select these kernels (blake3_backend_supported says no); they exist to link.
void hash_chunks_sse41(const std::uint8_t*, const std::uint32_t*, std::uint64_t, std::uint8_t*) {}
void hash_chunks_avx2(const std::uint8_t*, const std::uint32_t*, std::uint64_t, std::uint8_t*) {}
void hash_chunks_avx512(const std::uint8_t*, const std::uint32_t*, std::uint64_t, std::uint8_t*) {}
}  // namespace tovik::blake3_detail

#endif
