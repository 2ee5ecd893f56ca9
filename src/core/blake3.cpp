// BLAKE3: the portable compression function, the chunk and tree logic, and the run-time choice of the
// vector kernel that hashes many whole chunks at once.
#include "core/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/detail/blake3_kernels.hpp"
#include "core/hex.hpp"

namespace tovik {
namespace {

using namespace blake3_detail;

std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void store32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

std::uint32_t rotr(std::uint32_t w, int n) {
  return (w >> n) | (w << (32 - n));
}

void g(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 7);
}

// One compression; the new chaining value replaces `cv`.
void compress(std::uint32_t cv[8], const std::uint8_t block[64], std::uint8_t block_len,
              std::uint64_t counter, std::uint8_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t v[16] = {cv[0],
                         cv[1],
                         cv[2],
                         cv[3],
                         cv[4],
                         cv[5],
                         cv[6],
                         cv[7],
                         kIv[0],
                         kIv[1],
                         kIv[2],
                         kIv[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32),
                         block_len,
                         flags};
  for (const auto& s : kSchedule) {
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) cv[i] = v[i] ^ v[i + 8];
}

}  // namespace

void blake3_detail::hash_many_portable(const ManyInputs& in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t cv[8];
    std::memcpy(cv, kIv, sizeof cv);
    const std::uint8_t* input = in.input + i * in.stride;
    for (std::size_t b = 0; b < in.blocks; ++b) {
      std::uint8_t flags = in.flags;
      if (b == 0) flags |= in.flags_start;
      if (b + 1 == in.blocks) flags |= in.flags_end;
      compress(cv, input + b * kBlockLen, kBlockLen, in.counter + (in.increment_counter ? i : 0), flags);
    }
    for (int w = 0; w < 8; ++w) store32(out + 32 * i + 4 * w, cv[w]);
  }
}

namespace {

std::size_t lanes_of(Blake3Backend backend) {
  switch (backend) {
    case Blake3Backend::portable:
      return 1;
    case Blake3Backend::sse41:
      return 4;
    case Blake3Backend::avx2:
      return 8;
    case Blake3Backend::avx512:
      return 16;
  }
  return 1;
}

Blake3Backend narrower(Blake3Backend backend) {
  switch (backend) {
    case Blake3Backend::avx512:
      return Blake3Backend::avx2;
    case Blake3Backend::avx2:
      return Blake3Backend::sse41;
    default:
      return Blake3Backend::portable;
  }
}

// Hashes `count` inputs described by `in` with the widest kernel up to `backend`; narrower kernels take a
// remainder that does not fill the wider one.
void hash_many(Blake3Backend backend, ManyInputs in, std::size_t count, std::uint8_t* out) {
  while (count > 0) {
    while (backend != Blake3Backend::portable && lanes_of(backend) > count) backend = narrower(backend);
    std::size_t lanes = lanes_of(backend);
    switch (backend) {
      case Blake3Backend::portable:
        lanes = count;
        hash_many_portable(in, count, out);
        break;
      case Blake3Backend::sse41:
        hash_many_sse41(in, kIv, out);
        break;
      case Blake3Backend::avx2:
        hash_many_avx2(in, kIv, out);
        break;
      case Blake3Backend::avx512:
        hash_many_avx512(in, kIv, out);
        break;
    }
    in.input += lanes * in.stride;
    if (in.increment_counter) in.counter += lanes;
    out += 32 * lanes;
    count -= lanes;
  }
}

// The largest subtree handed to the vector kernels at once: 64 chunks, one 64 KiB read of the walker.
constexpr std::size_t kMaxSubtreeChunks = 64;

}  // namespace

bool blake3_backend_supported(Blake3Backend backend) {
#if defined(__x86_64__) || defined(__i386__)
  switch (backend) {
    case Blake3Backend::portable:
      return true;
    case Blake3Backend::sse41:
      return __builtin_cpu_supports("sse4.1");
    case Blake3Backend::avx2:
      return __builtin_cpu_supports("avx2");
    case Blake3Backend::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx2");
  }
  return false;
#else
  return backend == Blake3Backend::portable;
#endif
}

Blake3Backend blake3_best_backend() {
  // The widest kernel the CPU runs; every one is checked against the portable kernel by the tests
  // wherever the CPU has it.
  static const Blake3Backend best = [] {
    for (Blake3Backend b : {Blake3Backend::avx512, Blake3Backend::avx2, Blake3Backend::sse41}) {
      if (blake3_backend_supported(b)) return b;
    }
    return Blake3Backend::portable;
  }();
  return best;
}

std::string_view blake3_backend_name(Blake3Backend backend) {
  switch (backend) {
    case Blake3Backend::portable:
      return "portable";
    case Blake3Backend::sse41:
      return "sse4.1";
    case Blake3Backend::avx2:
      return "avx2";
    case Blake3Backend::avx512:
      return "avx512";
  }
  return "portable";
}

Blake3Hasher::Blake3Hasher() : Blake3Hasher(blake3_best_backend()) {}

Blake3Hasher::Blake3Hasher(Blake3Backend backend)
    : backend_(blake3_backend_supported(backend) ? backend : Blake3Backend::portable) {
  reset_chunk(0);
}

void Blake3Hasher::reset_chunk(std::uint64_t counter) {
  std::memcpy(chunk_.cv, kIv, sizeof chunk_.cv);
  chunk_.counter = counter;
  chunk_.block_len = 0;
  chunk_.blocks_compressed = 0;
}

// A full block is compressed only when more input arrives, so the chunk's last block keeps its end flag.
void Blake3Hasher::chunk_update(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (chunk_.block_len == kBlockLen) {
      const std::uint8_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      compress(chunk_.cv, chunk_.block, kBlockLen, chunk_.counter, flags);
      ++chunk_.blocks_compressed;
      chunk_.block_len = 0;
    }
    const std::size_t take = std::min(kBlockLen - chunk_.block_len, size);
    std::memcpy(chunk_.block + chunk_.block_len, data, take);
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    data += take;
    size -= take;
  }
}

// Joins the newest pairs until one entry is left per complete subtree of `total_chunks` chunks (one per
// set bit). Called only once more input has arrived, so no join made here is the root.
void Blake3Hasher::merge_stack(std::uint64_t total_chunks) {
  const auto complete = static_cast<std::size_t>(std::popcount(total_chunks));
  while (stack_len_ > complete) {
    std::uint8_t block[64];
    for (int i = 0; i < 8; ++i) {
      store32(block + 4 * i, stack_[stack_len_ - 2][i]);
      store32(block + 32 + 4 * i, stack_[stack_len_ - 1][i]);
    }
    std::uint32_t* parent = stack_[stack_len_ - 2];
    std::memcpy(parent, kIv, sizeof stack_[0]);
    compress(parent, block, kBlockLen, 0, kParent);
    --stack_len_;
  }
}

// Pushes the chaining value of a subtree that starts at chunk `chunk_counter`, after joining what the
// input before it completed.
void Blake3Hasher::push_cv(const std::uint8_t cv[32], std::uint64_t chunk_counter) {
  merge_stack(chunk_counter);
  for (int i = 0; i < 8; ++i) stack_[stack_len_][i] = load32(cv + 4 * i);
  ++stack_len_;
}

// Hashes `chunks` whole chunks (a power of two that divides the chunk counter) as one subtree: the chunks
// side by side, then each level of parents side by side. For two or more chunks the last join is left
// undone and both halves are pushed, since that join is the root when no input follows.
void Blake3Hasher::hash_subtree(const std::uint8_t* data, std::size_t chunks) {
  const std::uint64_t counter = chunk_.counter;
  alignas(64) std::uint8_t cvs[kMaxSubtreeChunks * 32];
  alignas(64) std::uint8_t parents[kMaxSubtreeChunks / 2 * 32];
  ManyInputs leaves;
  leaves.input = data;
  leaves.stride = kChunkLen;
  leaves.blocks = kBlocksPerChunk;
  leaves.counter = counter;
  leaves.increment_counter = true;
  leaves.flags_start = kChunkStart;
  leaves.flags_end = kChunkEnd;
  hash_many(backend_, leaves, chunks, cvs);
  std::size_t count = chunks;
  while (count > 2) {
    // Adjacent chaining values are exactly the parent blocks of the next level.
    ManyInputs level;
    level.input = cvs;
    level.stride = kBlockLen;
    level.blocks = 1;
    level.flags = kParent;
    count /= 2;
    hash_many(backend_, level, count, parents);
    std::memcpy(cvs, parents, count * 32);
  }
  push_cv(cvs, counter);
  if (count == 2) push_cv(cvs + 32, counter + chunks / 2);
  reset_chunk(counter + chunks);
}

void Blake3Hasher::update(const void* data, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (chunk_.len() == kChunkLen) {
      std::uint32_t cv[8];
      std::memcpy(cv, chunk_.cv, sizeof cv);
      const std::uint8_t flags = kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0);
      compress(cv, chunk_.block, chunk_.block_len, chunk_.counter, flags);
      std::uint8_t bytes[32];
      for (int i = 0; i < 8; ++i) store32(bytes + 4 * i, cv[i]);
      push_cv(bytes, chunk_.counter);
      reset_chunk(chunk_.counter + 1);
    }
    // Whole chunks go to the vector kernels as the largest subtree that the input holds and the counter
    // allows. More than one chunk must be left when it is the first: a lone chunk is its own root.
    if (chunk_.len() == 0 && size > kChunkLen) {
      std::size_t chunks = std::bit_floor(std::min(size / kChunkLen, kMaxSubtreeChunks));
      while ((chunk_.counter & (chunks - 1)) != 0) chunks /= 2;
      hash_subtree(in, chunks);
      in += chunks * kChunkLen;
      size -= chunks * kChunkLen;
      continue;
    }
    if (chunk_.len() == 0) merge_stack(chunk_.counter);
    const std::size_t take = std::min(kChunkLen - chunk_.len(), size);
    chunk_update(in, take);
    in += take;
    size -= take;
  }
}

std::array<std::uint8_t, 32> Blake3Hasher::finalize() const {
  // The pending output: the current chunk's last block, or, when the input ended on a subtree, the join
  // of the two newest entries; then each remaining entry as a parent above it.
  std::uint32_t cv[8];
  std::uint8_t block[64] = {};
  std::uint8_t block_len = 0;
  std::uint64_t counter = 0;
  std::uint8_t flags = 0;
  std::size_t level = stack_len_;
  if (chunk_.len() > 0 || stack_len_ == 0) {
    std::memcpy(cv, chunk_.cv, sizeof cv);
    std::memcpy(block, chunk_.block, chunk_.block_len);
    block_len = chunk_.block_len;
    counter = chunk_.counter;
    flags = kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0);
  } else {
    for (int i = 0; i < 8; ++i) {
      store32(block + 4 * i, stack_[level - 2][i]);
      store32(block + 32 + 4 * i, stack_[level - 1][i]);
    }
    std::memcpy(cv, kIv, sizeof cv);
    block_len = kBlockLen;
    flags = kParent;
    level -= 2;
  }
  for (; level > 0; --level) {
    std::uint32_t child[8];
    std::memcpy(child, cv, sizeof child);
    compress(child, block, block_len, counter, flags);
    for (int i = 0; i < 8; ++i) {
      store32(block + 4 * i, stack_[level - 1][i]);
      store32(block + 32 + 4 * i, child[i]);
    }
    std::memcpy(cv, kIv, sizeof cv);
    block_len = kBlockLen;
    counter = 0;
    flags = kParent;
  }
  compress(cv, block, block_len, counter, flags | kRoot);
  std::array<std::uint8_t, 32> digest{};
  for (int i = 0; i < 8; ++i) store32(digest.data() + 4 * i, cv[i]);
  return digest;
}

std::string Blake3Hasher::finalize_hex() const {
  return hex_encode(finalize());
}

std::string blake3_hex(std::string_view data) {
  Blake3Hasher hasher;
  hasher.update(data);
  return hasher.finalize_hex();
}

}  // namespace tovik
