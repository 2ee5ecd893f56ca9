// BLAKE3 vector kernels for x86-64: 4, 8 or 16 inputs hashed side by side, one input per lane. Each lane
// holds one word of the state, so the message words of the lanes' blocks are transposed on loading and
// the chaining values transposed back on storing. Each region is compiled for its instruction set
// through a target pragma; blake3.cpp picks one at run time after asking the processor, so this file
// never runs code the processor lacks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/detail/blake3_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define TOVIK_BLAKE3_INLINE inline __attribute__((always_inline))

namespace tovik::blake3_detail {
namespace {

// The block flags of block `b` of `in`.
TOVIK_BLAKE3_INLINE int block_flags(const ManyInputs& in, std::size_t b) {
  int flags = in.flags;
  if (b == 0) flags |= in.flags_start;
  if (b + 1 == in.blocks) flags |= in.flags_end;
  return flags;
}

// The low and high counter words of `lanes` lanes.
TOVIK_BLAKE3_INLINE void lane_counters(const ManyInputs& in, int lanes, std::uint32_t* lo,
                                       std::uint32_t* hi) {
  for (int lane = 0; lane < lanes; ++lane) {
    const std::uint64_t c = in.counter + (in.increment_counter ? static_cast<std::uint64_t>(lane) : 0);
    lo[lane] = static_cast<std::uint32_t>(c);
    hi[lane] = static_cast<std::uint32_t>(c >> 32);
  }
}

// ---- SSE4.1: four lanes ----
#pragma GCC push_options
#pragma GCC target("sse4.1")

TOVIK_BLAKE3_INLINE __m128i rot16_4(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
TOVIK_BLAKE3_INLINE __m128i rot8_4(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
TOVIK_BLAKE3_INLINE __m128i rot12_4(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
TOVIK_BLAKE3_INLINE __m128i rot7_4(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}

TOVIK_BLAKE3_INLINE void g4(__m128i& a, __m128i& b, __m128i& c, __m128i& d, __m128i x, __m128i y) {
  a = _mm_add_epi32(_mm_add_epi32(a, b), x);
  d = rot16_4(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = rot12_4(_mm_xor_si128(b, c));
  a = _mm_add_epi32(_mm_add_epi32(a, b), y);
  d = rot8_4(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = rot7_4(_mm_xor_si128(b, c));
}

// One round with its message order fixed at compile time, so every word is a constant offset.
template <std::size_t R>
TOVIK_BLAKE3_INLINE void round4(__m128i* v, const __m128i* m) {
  constexpr const auto& s = kSchedule[R];
  g4(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g4(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g4(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g4(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g4(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g4(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g4(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g4(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// Rows become columns: word j of r[i] moves to word i of r[j].
TOVIK_BLAKE3_INLINE void transpose4(__m128i* r) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
  const __m128i t1 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

void hash4(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm_set1_epi32(static_cast<int>(key[i]));
  alignas(16) std::uint32_t lo[4];
  alignas(16) std::uint32_t hi[4];
  lane_counters(in, 4, lo, hi);
  const __m128i counter_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i counter_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  for (std::size_t b = 0; b < in.blocks; ++b) {
    __m128i m[16];
    for (int quarter = 0; quarter < 4; ++quarter) {
      for (int lane = 0; lane < 4; ++lane) {
        m[4 * quarter + lane] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(in.input + lane * in.stride + b * kBlockLen + 16 * quarter));
      }
      transpose4(m + 4 * quarter);
    }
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
                     _mm_set1_epi32(block_flags(in, b))};
    round4<0>(v, m);
    round4<1>(v, m);
    round4<2>(v, m);
    round4<3>(v, m);
    round4<4>(v, m);
    round4<5>(v, m);
    round4<6>(v, m);
    for (int i = 0; i < 8; ++i) h[i] = _mm_xor_si128(v[i], v[i + 8]);
  }
  transpose4(h);
  transpose4(h + 4);
  for (int lane = 0; lane < 4; ++lane) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane), h[lane]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane + 16), h[lane + 4]);
  }
}

#pragma GCC pop_options

// ---- AVX2: eight lanes ----
#pragma GCC push_options
#pragma GCC target("avx2")

alignas(32) const std::uint8_t kRot16Mask8[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                                  2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) const std::uint8_t kRot8Mask8[32] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12,
                                                 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
// The byte-shuffle masks are read from memory at each use (the empty asm hides the address), which
// keeps two vector registers free for the state.
TOVIK_BLAKE3_INLINE __m256i shuffle_from_memory(__m256i x, const std::uint8_t* mask) {
  asm("" : "+r"(mask));
  return _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
}
TOVIK_BLAKE3_INLINE __m256i rot16_8(__m256i x) {
  return shuffle_from_memory(x, kRot16Mask8);
}
TOVIK_BLAKE3_INLINE __m256i rot8_8(__m256i x) {
  return shuffle_from_memory(x, kRot8Mask8);
}
TOVIK_BLAKE3_INLINE __m256i rot12_8(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
TOVIK_BLAKE3_INLINE __m256i rot7_8(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

TOVIK_BLAKE3_INLINE void g8(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i x, __m256i y) {
  a = _mm256_add_epi32(_mm256_add_epi32(a, b), x);
  d = rot16_8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = rot12_8(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(_mm256_add_epi32(a, b), y);
  d = rot8_8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = rot7_8(_mm256_xor_si256(b, c));
}

template <std::size_t R>
TOVIK_BLAKE3_INLINE void round8(__m256i* v, const __m256i* m) {
  constexpr const auto& s = kSchedule[R];
  g8(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g8(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g8(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g8(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g8(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g8(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g8(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g8(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// Rows become columns: word j of r[i] moves to word i of r[j].
TOVIK_BLAKE3_INLINE void transpose8(__m256i* r) {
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

// The sixteen message words of block `b` of the eight inputs starting at `input`, one word per vector.
// Each 256-bit row holds a quarter block of lane i in its low half and of lane i + 4 in its high half,
// so the transposition stays within 128-bit halves (whole-register lane crossings are slow on some
// processors).
TOVIK_BLAKE3_INLINE void load_message8(const std::uint8_t* input, std::size_t stride, std::size_t b,
                                       __m256i* m) {
  const std::uint8_t* block = input + b * kBlockLen;
  for (int quarter = 0; quarter < 4; ++quarter) {
    __m256i r[4];
    for (int lane = 0; lane < 4; ++lane) {
      const std::uint8_t* low = block + lane * stride + 16 * quarter;
      const std::uint8_t* high = low + 4 * stride;
      r[lane] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
    }
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    m[4 * quarter + 0] = _mm256_unpacklo_epi64(t0, t2);
    m[4 * quarter + 1] = _mm256_unpackhi_epi64(t0, t2);
    m[4 * quarter + 2] = _mm256_unpacklo_epi64(t1, t3);
    m[4 * quarter + 3] = _mm256_unpackhi_epi64(t1, t3);
  }
}

void hash8(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  __m256i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm256_set1_epi32(static_cast<int>(key[i]));
  // The rows that every block starts from (four IV words, the counters, the block length) stay in
  // memory and are read afresh for each block (the empty asm hides the address): held in registers
  // across the loop they would push the state itself out of them.
  alignas(32) std::uint32_t rows[7][8];
  for (int lane = 0; lane < 8; ++lane) {
    for (int i = 0; i < 4; ++i) rows[i][lane] = kIv[i];
    rows[6][lane] = static_cast<std::uint32_t>(kBlockLen);
  }
  lane_counters(in, 8, rows[4], rows[5]);
  for (std::size_t b = 0; b < in.blocks; ++b) {
    __m256i m[16];
    load_message8(in.input, in.stride, b, m);
    const std::uint32_t* r = &rows[0][0];
    asm("" : "+r"(r));
    const auto row = [r](int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(r + 8 * i)); };
    __m256i v[16] = {
        h[0],   h[1],   h[2],   h[3],   h[4],   h[5],   h[6],   h[7],
        row(0), row(1), row(2), row(3), row(4), row(5), row(6), _mm256_set1_epi32(block_flags(in, b))};
    round8<0>(v, m);
    round8<1>(v, m);
    round8<2>(v, m);
    round8<3>(v, m);
    round8<4>(v, m);
    round8<5>(v, m);
    round8<6>(v, m);
    for (int i = 0; i < 8; ++i) h[i] = _mm256_xor_si256(v[i], v[i + 8]);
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

TOVIK_BLAKE3_INLINE void g16(__m512i& a, __m512i& b, __m512i& c, __m512i& d, __m512i x, __m512i y) {
  a = _mm512_add_epi32(_mm512_add_epi32(a, b), x);
  d = _mm512_ror_epi32(_mm512_xor_si512(d, a), 16);
  c = _mm512_add_epi32(c, d);
  b = _mm512_ror_epi32(_mm512_xor_si512(b, c), 12);
  a = _mm512_add_epi32(_mm512_add_epi32(a, b), y);
  d = _mm512_ror_epi32(_mm512_xor_si512(d, a), 8);
  c = _mm512_add_epi32(c, d);
  b = _mm512_ror_epi32(_mm512_xor_si512(b, c), 7);
}

template <std::size_t R>
TOVIK_BLAKE3_INLINE void round16(__m512i* v, const __m512i* m) {
  constexpr const auto& s = kSchedule[R];
  g16(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g16(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g16(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g16(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g16(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g16(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g16(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g16(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

void hash16(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  __m512i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm512_set1_epi32(static_cast<int>(key[i]));
  alignas(64) std::uint32_t lo[16];
  alignas(64) std::uint32_t hi[16];
  lane_counters(in, 16, lo, hi);
  const __m512i counter_lo = _mm512_load_si512(lo);
  const __m512i counter_hi = _mm512_load_si512(hi);
  for (std::size_t b = 0; b < in.blocks; ++b) {
    // Lanes 0-7 and 8-15 are transposed as two groups of eight and joined word by word.
    __m256i low[16];
    __m256i high[16];
    load_message8(in.input, in.stride, b, low);
    load_message8(in.input + 8 * in.stride, in.stride, b, high);
    __m512i m[16];
    for (int k = 0; k < 16; ++k) m[k] = _mm512_inserti64x4(_mm512_castsi256_si512(low[k]), high[k], 1);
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
                     _mm512_set1_epi32(block_flags(in, b))};
    round16<0>(v, m);
    round16<1>(v, m);
    round16<2>(v, m);
    round16<3>(v, m);
    round16<4>(v, m);
    round16<5>(v, m);
    round16<6>(v, m);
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

void hash_many_sse41(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  hash4(in, key, out);
}
void hash_many_avx2(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  hash8(in, key, out);
}
void hash_many_avx512(const ManyInputs& in, const std::uint32_t key[8], std::uint8_t* out) {
  hash16(in, key, out);
}

}  // namespace tovik::blake3_detail

#else

namespace tovik::blake3_detail {
// Other processors never select these kernels (blake3_backend_supported says no); they exist to link.
void hash_many_sse41(const ManyInputs&, const std::uint32_t*, std::uint8_t*) {}
void hash_many_avx2(const ManyInputs&, const std::uint32_t*, std::uint8_t*) {}
void hash_many_avx512(const ManyInputs&, const std::uint32_t*, std::uint8_t*) {}
}  // namespace tovik::blake3_detail

#endif
