// BLAKE3 (the standard unkeyed hash, 32-byte digest): the content fingerprint of indexed documents.
// Written here because Debian 12 ships no library for it; vector code is chosen at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// The kernel that hashes whole chunks. Every backend gives the same digest.
enum class Blake3Backend { portable, sse41, avx2, avx512 };

// Whether this processor can run `backend` (portable always can).
bool blake3_backend_supported(Blake3Backend backend);
// The fastest backend this processor supports.
Blake3Backend blake3_best_backend();
std::string_view blake3_backend_name(Blake3Backend backend);

// An incremental hasher. Not thread-safe; one owner at a time. Copyable (a copy continues independently).
class Blake3Hasher {
 public:
  Blake3Hasher();
  // Uses `backend`, which must be supported (tests compare backends with it).
  explicit Blake3Hasher(Blake3Backend backend);

  void update(const void* data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  // The digest of everything fed so far; the hasher may be fed further afterwards.
  std::array<std::uint8_t, 32> finalize() const;
  // The digest as 64 lowercase hexadecimal digits.
  std::string finalize_hex() const;

 private:
  struct ChunkState {
    std::uint32_t cv[8] = {};
    std::uint64_t counter = 0;
    std::uint8_t block[64] = {};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;
    std::size_t len() const { return 64 * std::size_t{blocks_compressed} + block_len; }
  };

  void reset_chunk(std::uint64_t counter);
  void chunk_update(const std::uint8_t* data, std::size_t size);
  void merge_stack(std::uint64_t total_chunks);
  void push_cv(const std::uint8_t cv[32], std::uint64_t chunk_counter);
  void hash_subtree(const std::uint8_t* data, std::size_t chunks);

  Blake3Backend backend_ = Blake3Backend::portable;
  ChunkState chunk_;
  // Chaining values of complete subtrees, left to right. Merging is lazy: the newest entries wait until
  // more input shows that they are not the root's children. At most one entry per set bit of the chunk
  // count (below 2^54) plus two.
  std::uint32_t stack_[56][8] = {};
  std::size_t stack_len_ = 0;
};

// The digest of `data` as 64 lowercase hexadecimal digits.
std::string blake3_hex(std::string_view data);

}  // namespace tovik
