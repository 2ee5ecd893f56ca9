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

// Byte shuffles that rotate every 32-bit word right by 16 (first 32 bytes) and by 8 (next 32).
alignas(32) const std::uint8_t kRotMasks8[64] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8,  9, 14, 15, 12, 13,
                                                 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8,  9, 14, 15, 12, 13,
                                                 1, 2, 3, 0, 5, 6, 7, 4, 9,  10, 11, 8, 13, 14, 15, 12,
                                                 1, 2, 3, 0, 5, 6, 7, 4, 9,  10, 11, 8, 13, 14, 15, 12};

// The rounds are written in assembly with a fixed register plan. The sixteen state words fill all
// sixteen vector registers and the rotations by 12 and 7 need one more; left to the compiler, the spills
// cost a store at nearly every rotation, and on processors whose vector stores share the one pipe that
// shifts (AMD Zen 1 and 2) those stores, not the arithmetic, set the speed.
//
// The plan: the four columns (then the four diagonals) are mixed side by side, one quarter of the mixing
// function at a time, which gives the processor four independent chains to overlap. The quarters that
// rotate by 12 and 7 (c += d; b ^= c; b rotated) leave words 0-3 alone, so word 3 waits in a scratch slot
// during them and its register is the rotation temporary: one store per quarter of that kind, and the
// load back is folded into the addition that next changes word 3. Message words and shuffle masks are read
// from memory by the instructions that use them. Words 0-7 (the chaining value) are the operands h0-h7, which
// stay in registers from block to block.
#define B3_V0 "%[h0]"
#define B3_V1 "%[h1]"
#define B3_V2 "%[h2]"
#define B3_V3 "%[h3]"
#define B3_V4 "%[h4]"
#define B3_V5 "%[h5]"
#define B3_V6 "%[h6]"
#define B3_V7 "%[h7]"
#define B3_V8 "%%ymm8"
#define B3_V9 "%%ymm9"
#define B3_V10 "%%ymm10"
#define B3_V11 "%%ymm11"
#define B3_V12 "%%ymm12"
#define B3_V13 "%%ymm13"
#define B3_V14 "%%ymm14"
#define B3_V15 "%%ymm15"

// d += s, d += message word x, d ^= s, d = shuffle(d) with the mask at byte offset `mask` of kRotMasks8.
#define B3_ADD(s, d) "vpaddd " s ", " d ", " d "\n\t"
#define B3_ADDM(x, d) "vpaddd " #x "*32(%[m]), " d ", " d "\n\t"
#define B3_XOR(s, d) "vpxor " s ", " d ", " d "\n\t"
#define B3_SHUF(mask, d) "vpshufb " mask "(%[rot]), " d ", " d "\n\t"
// clang-format does not settle on one layout for these chains of string pieces; they are laid out by hand,
// one instruction kind per line.
// clang-format off
// d rotated right by n (left by l = 32 - n), through word 3's register.
#define B3_ROT(n, l, d) \
  "vpsrld $" #n ", " d ", " B3_V3 "\n\t" \
  "vpslld $" #l ", " d ", " d "\n\t" \
  B3_XOR(B3_V3, d)
// Word 3 to its slot; word 3 = its slot + b.
#define B3_SAVE3 "vmovdqa " B3_V3 ", (%[scratch])\n\t"
#define B3_LOAD3(b) "vpaddd (%[scratch]), " b ", " B3_V3 "\n\t"

// The first or third quarter on four columns or diagonals: a_i += b_i + m[x_i]; d_i = (d_i ^ a_i)
// rotated right by 16 (mask "") or 8 (mask "32"). a_3 is always word 3: it comes from its slot and is
// put back.
#define B3_QA(mask, a0, b0, d0, x0, a1, b1, d1, x1, a2, b2, d2, x2, b3, d3, x3) \
  B3_ADD(b0, a0) B3_ADD(b1, a1) B3_ADD(b2, a2) B3_LOAD3(b3) \
  B3_ADDM(x0, a0) B3_ADDM(x1, a1) B3_ADDM(x2, a2) B3_ADDM(x3, B3_V3) \
  B3_XOR(a0, d0) B3_XOR(a1, d1) B3_XOR(a2, d2) B3_XOR(B3_V3, d3) \
  B3_SAVE3 \
  B3_SHUF(mask, d0) B3_SHUF(mask, d1) B3_SHUF(mask, d2) B3_SHUF(mask, d3)
// The second or fourth quarter: c_i += d_i; b_i = (b_i ^ c_i) rotated right by n.
#define B3_QB(n, l, b0, c0, d0, b1, c1, d1, b2, c2, d2, b3, c3, d3) \
  B3_ADD(d0, c0) B3_ADD(d1, c1) B3_ADD(d2, c2) B3_ADD(d3, c3) \
  B3_XOR(c0, b0) B3_XOR(c1, b1) B3_XOR(c2, b2) B3_XOR(c3, b3) \
  B3_ROT(n, l, b0) B3_ROT(n, l, b1) B3_ROT(n, l, b2) B3_ROT(n, l, b3)
// clang-format on
// Four mixing functions side by side: (a_i, b_i, c_i, d_i) with message words x_i, then y_i.
#define B3_G4(a0, b0, c0, d0, x0, y0, a1, b1, c1, d1, x1, y1, a2, b2, c2, d2, x2, y2, b3, c3, d3, x3, y3) \
  B3_QA("", a0, b0, d0, x0, a1, b1, d1, x1, a2, b2, d2, x2, b3, d3, x3)                                   \
  B3_QB(12, 20, b0, c0, d0, b1, c1, d1, b2, c2, d2, b3, c3, d3)                                           \
  B3_QA("32", a0, b0, d0, y0, a1, b1, d1, y1, a2, b2, d2, y2, b3, d3, y3)                                 \
  B3_QB(7, 25, b0, c0, d0, b1, c1, d1, b2, c2, d2, b3, c3, d3)

// One round: the four columns, then the four diagonals.
#define B3_ROUND_(s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15)                    \
  B3_G4(B3_V0, B3_V4, B3_V8, B3_V12, s0, s1, B3_V1, B3_V5, B3_V9, B3_V13, s2, s3, B3_V2, B3_V6, B3_V10,    \
        B3_V14, s4, s5, B3_V7, B3_V11, B3_V15, s6, s7)                                                     \
  B3_G4(B3_V0, B3_V5, B3_V10, B3_V15, s8, s9, B3_V1, B3_V6, B3_V11, B3_V12, s10, s11, B3_V2, B3_V7, B3_V8, \
        B3_V13, s12, s13, B3_V4, B3_V9, B3_V14, s14, s15)
#define B3_ROUND(...) B3_ROUND_(__VA_ARGS__)

// The message order of the seven rounds, spelled out for the assembly text and checked against
// kSchedule below.
#define B3_SCHEDULE0 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
#define B3_SCHEDULE1 2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8
#define B3_SCHEDULE2 3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1
#define B3_SCHEDULE3 10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6
#define B3_SCHEDULE4 12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4
#define B3_SCHEDULE5 9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7
#define B3_SCHEDULE6 11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13

constexpr std::uint8_t kAsmSchedule[7][16] = {{B3_SCHEDULE0}, {B3_SCHEDULE1}, {B3_SCHEDULE2}, {B3_SCHEDULE3},
                                              {B3_SCHEDULE4}, {B3_SCHEDULE5}, {B3_SCHEDULE6}};
constexpr bool asm_schedule_matches() {
  for (std::size_t r = 0; r < 7; ++r) {
    for (std::size_t i = 0; i < 16; ++i) {
      if (kAsmSchedule[r][i] != kSchedule[r][i]) return false;
    }
  }
  return true;
}
static_assert(asm_schedule_matches());

// One compression of eight lanes: h0-h7 (the chaining values, one word per register) are replaced by
// the new ones. m holds the sixteen transposed message words, rows the first seven rows of the state's
// lower half (four IV words, the counters, the block length) and flags the last.
TOVIK_BLAKE3_INLINE void compress8(__m256i& h0, __m256i& h1, __m256i& h2, __m256i& h3, __m256i& h4,
                                   __m256i& h5, __m256i& h6, __m256i& h7, const __m256i* m,
                                   const __m256i* rows, const __m256i* flags) {
  alignas(32) __m256i scratch[1];
  asm(B3_SAVE3
      "vmovdqa 0*32(%[rows]), %%ymm8\n\t"
      "vmovdqa 1*32(%[rows]), %%ymm9\n\t"
      "vmovdqa 2*32(%[rows]), %%ymm10\n\t"
      "vmovdqa 3*32(%[rows]), %%ymm11\n\t"
      "vmovdqa 4*32(%[rows]), %%ymm12\n\t"
      "vmovdqa 5*32(%[rows]), %%ymm13\n\t"
      "vmovdqa 6*32(%[rows]), %%ymm14\n\t"
      "vmovdqa (%[flags]), %%ymm15\n\t"                                   //
      B3_ROUND(B3_SCHEDULE0)                                              //
      B3_ROUND(B3_SCHEDULE1)                                              //
      B3_ROUND(B3_SCHEDULE2)                                              //
      B3_ROUND(B3_SCHEDULE3)                                              //
      B3_ROUND(B3_SCHEDULE4)                                              //
      B3_ROUND(B3_SCHEDULE5)                                              //
      B3_ROUND(B3_SCHEDULE6)                                              //
      B3_XOR(B3_V8, B3_V0)                                                //
      B3_XOR(B3_V9, B3_V1)                                                //
      B3_XOR(B3_V10, B3_V2)                                               //
      "vpxor (%[scratch]), %%ymm11, " B3_V3 "\n\t" B3_XOR(B3_V12, B3_V4)  //
      B3_XOR(B3_V13, B3_V5)                                               //
      B3_XOR(B3_V14, B3_V6)                                               //
      B3_XOR(B3_V15, B3_V7)
      : [h0] "+x"(h0), [h1] "+x"(h1), [h2] "+x"(h2), [h3] "+x"(h3), [h4] "+x"(h4), [h5] "+x"(h5),
        [h6] "+x"(h6), [h7] "+x"(h7), "=m"(scratch)
      : [m] "r"(m), [rows] "r"(rows), [flags] "r"(flags), [rot] "r"(kRotMasks8), [scratch] "r"(scratch),
        "m"(*reinterpret_cast<const __m256i(*)[16]>(m)), "m"(*reinterpret_cast<const __m256i(*)[7]>(rows)),
        "m"(*flags), "m"(kRotMasks8)
      : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

#undef B3_V0
#undef B3_V1
#undef B3_V2
#undef B3_V3
#undef B3_V4
#undef B3_V5
#undef B3_V6
#undef B3_V7
#undef B3_V8
#undef B3_V9
#undef B3_V10
#undef B3_V11
#undef B3_V12
#undef B3_V13
#undef B3_V14
#undef B3_V15
#undef B3_ADD
#undef B3_ADDM
#undef B3_XOR
#undef B3_SHUF
#undef B3_ROT
#undef B3_SAVE3
#undef B3_LOAD3
#undef B3_QA
#undef B3_QB
#undef B3_G4
#undef B3_ROUND_
#undef B3_ROUND
#undef B3_SCHEDULE0
#undef B3_SCHEDULE1
#undef B3_SCHEDULE2
#undef B3_SCHEDULE3
#undef B3_SCHEDULE4
#undef B3_SCHEDULE5
#undef B3_SCHEDULE6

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
  // The chaining values stay in registers from block to block (eight named variables, not an array, so
  // that the compiler keeps them there).
  __m256i h0 = _mm256_set1_epi32(static_cast<int>(key[0]));
  __m256i h1 = _mm256_set1_epi32(static_cast<int>(key[1]));
  __m256i h2 = _mm256_set1_epi32(static_cast<int>(key[2]));
  __m256i h3 = _mm256_set1_epi32(static_cast<int>(key[3]));
  __m256i h4 = _mm256_set1_epi32(static_cast<int>(key[4]));
  __m256i h5 = _mm256_set1_epi32(static_cast<int>(key[5]));
  __m256i h6 = _mm256_set1_epi32(static_cast<int>(key[6]));
  __m256i h7 = _mm256_set1_epi32(static_cast<int>(key[7]));
  alignas(32) std::uint32_t rows[7][8];
  for (int lane = 0; lane < 8; ++lane) {
    for (int i = 0; i < 4; ++i) rows[i][lane] = kIv[i];
    rows[6][lane] = static_cast<std::uint32_t>(kBlockLen);
  }
  lane_counters(in, 8, rows[4], rows[5]);
  // The flag rows of the first, middle and last blocks (a single block takes the first one, with both).
  alignas(32) __m256i flags[3];
  flags[0] = _mm256_set1_epi32(block_flags(in, 0));
  flags[1] = _mm256_set1_epi32(in.flags);
  flags[2] = _mm256_set1_epi32(in.flags | in.flags_end);
  for (std::size_t b = 0; b < in.blocks; ++b) {
    alignas(32) __m256i m[16];
    load_message8(in.input, in.stride, b, m);
    const __m256i* f = b == 0 ? &flags[0] : b + 1 == in.blocks ? &flags[2] : &flags[1];
    compress8(h0, h1, h2, h3, h4, h5, h6, h7, m, reinterpret_cast<const __m256i*>(rows), f);
  }
  __m256i h[8] = {h0, h1, h2, h3, h4, h5, h6, h7};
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
