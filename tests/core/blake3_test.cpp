// BLAKE3 digests against b3sum, for every kernel this processor runs and every way of feeding the input.
#include "core/blake3.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/detail/blake3_kernels.hpp"

namespace tovik {
namespace {

// Checks BLAKE3 hashing at three levels: whole digests against known values, each vector kernel's
// raw output against the portable kernel, and random files against an installed b3sum. The digest
// tests feed the same bytes through hash_in_pieces with different piece sizes and every kernel
// that supported_backends() returns, since neither choice may change the result. Kernels the
// processor cannot run are reported and left out, so coverage depends on the machine.
std::string pattern(std::size_t n) {
  std::string data(n, '\0');
  // 251 is prime, so the pattern does not line up with 64-byte blocks or 1024-byte chunks: the
  // second chunk starts with 1024 mod 251 = 20, not 0. Chunks that were swapped or read twice
  // would therefore change the digest.
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

// Says in the test's output which kernels this processor cannot run, so a pass is not read as covering
// them.
void report_unsupported_kernel(Blake3Backend backend) {
  std::printf("[  SKIPPED ] the %s kernel: this processor does not run it\n",
              std::string(blake3_backend_name(backend)).c_str());
}

// The order from narrowest to widest matters: the default-kernel test takes the last entry as the
// widest one.
std::vector<Blake3Backend> supported_backends() {
  std::vector<Blake3Backend> out;
  for (Blake3Backend b :
       {Blake3Backend::portable, Blake3Backend::sse41, Blake3Backend::avx2, Blake3Backend::avx512}) {
    if (blake3_backend_supported(b)) {
      out.push_back(b);
    } else {
      report_unsupported_kernel(b);
    }
  }
  return out;
}

// piece must not be 0, or the loop would never advance. substr shortens the last piece: 4097 bytes
// in pieces of 3072 are fed as 3072 and 1025. Empty data makes no update call at all, so finalize
// has to work on a fresh hasher.
std::string hash_in_pieces(Blake3Backend backend, std::string_view data, std::size_t piece) {
  Blake3Hasher hasher(backend);
  for (std::size_t pos = 0; pos < data.size(); pos += piece) hasher.update(data.substr(pos, piece));
  return hasher.finalize_hex();
}

// Expected digests were made with `b3sum --no-names` over the byte pattern i mod 251.
TEST(Blake3Test, MatchesB3sumForPatternInputs) {
  struct Case {
    std::size_t size;
    std::string_view hex;
  };
  // Most sizes sit one below, at and one above a block (64), a chunk (1024) or a power-of-two
  // number of chunks. 4096, 8192 and 16384 bytes are exactly 4, 8 and 16 chunks, which is one full
  // batch of each vector kernel. 31744 is 31 chunks, or 16 + 8 + 4 + 2 + 1, so it needs a subtree
  // of each of those widths.
  const Case cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
      {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
      {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2047, "58830fbf51a4423c573b164471690570e544cfe793bead46225664796b4b1467"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {4095, "0cdbdde4d038f0509412a5d1c3b1fb767d5e8c8a0eb2aae963fd36d1f544791a"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {8191, "bae8dc916e8643c6cf024097237cde1cba35c05b5d84c02834cb6b886edb76d9"},
      {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
      {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
      {16383, "7529418ecb789a30254899f229522ccde05234d2019c5ec5072bc4685a57658d"},
      {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
      {16385, "1dabe216be2578830263b049de1639f39f05a4da616b9b78c7a5e4e41662fd1f"},
      {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
      {32767, "be214034ea329f1cdc64246946da7c4287d93bd61b68c6c3a634a4345f58ff21"},
      {32768, "162183d1f9184474f5a5c9e6224e66720cdb6523f822e52d9b1efa30893f48f9"},
      {32769, "da589428d9b32c97658a04a21c0c8a38aad2ac402120819d956fd6d62bbfa36e"},
      {65535, "de7d0f4c044c56f56e0c5f7ab247be9491c4520e8688f0f0d25406f46fdfbd03"},
      {65536, "68d647e619a930e7b1082f74f334b0c65a315725569bdc123f0ee11881717bfe"},
      {65537, "7c99f9840a73dfcb6e5bfe4ff6d1558acab7e015640790c26411818bdbe17eca"},
      {131071, "de433db299ce5940eb72f08f509f90fa93e8b8c38e26c927310b4f8b98e2f33c"},
      {131073, "f837d4254d24ba3d50fe3743d46e4af6db5f5d6ab0469197d94e7ba1e906c4d8"},
      {1048575, "f32b849d19684c18c138cf13e29dbadc776f4bc2a56b477680ef546b39ac3f71"},
      {1048576, "74cb441fd087764ca9c3694da742ebe30cbeb3060a17009ca81825c7a8d10343"},
      {1048577, "2f053cd7472cf0cd2f9adaf45c1180255b91b9a865404a63671a0ee5f792ed33"},
      {200000, "55409142cced2ec79897459f170b6d22565daf883710b4ad7aeeddaef54244b4"},
  };
  for (const Case& c : cases) {
    const std::string data = pattern(c.size);
    for (Blake3Backend backend : supported_backends()) {
      // Whole input, 64 KiB reads as the fingerprint does, ragged pieces that cross every boundary, and
      // whole-chunk pieces that leave the chunk count at odd multiples (subtrees narrower than the input).
      for (std::size_t piece : {std::size_t{1} << 30, std::size_t{65536}, std::size_t{1}, std::size_t{63},
                                std::size_t{1000}, std::size_t{4097}, std::size_t{3072}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " backend " << blake3_backend_name(backend)
                                        << " piece " << piece);
        // Drops the 1-byte and 63-byte pieces from 131071 bytes upwards; 65537 bytes is the
        // largest case still fed byte by byte.
        if (piece < 64 && c.size > 70000) continue;  // tiny pieces of the big cases add nothing
        EXPECT_EQ(hash_in_pieces(backend, data, piece), c.hex);
      }
    }
  }
}

// Each vector kernel against the portable one, call by call: odd block counts, unaligned inputs and
// strides, counters whose lanes cross 2^32 or sit far above it (the high counter word differs per lane
// or is large), parent nodes, and one-block chunks that carry both start and end flags.
TEST(Blake3Test, VectorKernelsMatchThePortableOne) {
  using namespace blake3_detail;
  struct Case {
    std::string_view name;
    // Shifts the start of the input within the buffer, so odd values give the kernel unaligned
    // loads.
    std::size_t offset;
    // Distance in bytes from one lane's input to the next. It may exceed the bytes hashed per
    // lane, which leaves gaps the kernel has to step over.
    std::size_t stride;
    std::size_t blocks;
    std::uint64_t counter;
    bool increment_counter;
    std::uint8_t flags;
    std::uint8_t flags_start;
    std::uint8_t flags_end;
  };
  // In the 2^32 case lanes 0 to 4 have a high counter word of 0; lane 5 reaches 0xFFFFFFFB + 5 =
  // 2^32 and carries into it. A kernel that adds only in the low word fails there. With
  // increment_counter false all lanes share one counter. The odd stride is 7 * 64 + 13 = 461 bytes
  // for 448 bytes of input, so lanes start at varying alignments. Parent nodes are a single block
  // without start or end flags.
  const Case cases[] = {
      {"whole chunks", 0, kChunkLen, kBlocksPerChunk, 0, true, 0, kChunkStart, kChunkEnd},
      {"chunks across 2^32", 0, kChunkLen, kBlocksPerChunk, 0xFFFF'FFFBull, true, 0, kChunkStart, kChunkEnd},
      {"chunks above 2^40", 1, kChunkLen, kBlocksPerChunk, (1ull << 40) + 0x1234'5679ull, true, 0,
       kChunkStart, kChunkEnd},
      {"counter not stepped", 0, kChunkLen, kBlocksPerChunk, 0xF0F0'0000'0000'0003ull, false, 0, kChunkStart,
       kChunkEnd},
      {"odd blocks, odd stride", 3, 7 * kBlockLen + 13, 7, 41, true, 0, kChunkStart, kChunkEnd},
      {"one block, start and end", 5, kBlockLen + 1, 1, 9, true, 0, kChunkStart, kChunkEnd},
      {"two blocks", 0, 2 * kBlockLen, 2, 1, true, 0, kChunkStart, kChunkEnd},
      {"parents", 0, kBlockLen, 1, 0, false, kParent, 0, 0},
      {"parents, unaligned", 7, kBlockLen, 1, 0, false, kParent, 0, 0},
      {"every flag", 2, 3 * kBlockLen, 3, 77, true, kParent | kRoot, kChunkStart, kChunkEnd},
  };
  struct Kernel {
    Blake3Backend backend;
    // Number of inputs one call hashes. The vector functions take no count and fill all their
    // lanes, while the portable one is told how many to do.
    std::size_t lanes;
    void (*hash)(const ManyInputs&, const std::uint32_t*, std::uint8_t*);
  };
  const Kernel kernels[] = {{Blake3Backend::sse41, 4, hash_many_sse41},
                            {Blake3Backend::avx2, 8, hash_many_avx2},
                            {Blake3Backend::avx512, 16, hash_many_avx512}};
  // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(16 * kChunkLen + 64);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
  for (const Kernel& kernel : kernels) {
    // This has to come before the call: running instructions the processor lacks would kill the
    // whole test program.
    if (!blake3_backend_supported(kernel.backend)) {
      report_unsupported_kernel(kernel.backend);
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << blake3_backend_name(kernel.backend) << ", " << c.name);
      ManyInputs in;
      in.input = data.data() + c.offset;
      in.stride = c.stride;
      in.blocks = c.blocks;
      in.counter = c.counter;
      in.increment_counter = c.increment_counter;
      in.flags = c.flags;
      in.flags_start = c.flags_start;
      in.flags_end = c.flags_end;
      // The last lane must end inside the buffer. The tightest case is 16 lanes of whole chunks at
      // offset 1: 1 + 15 * 1024 + 1024 = 16385 of 16448 bytes. A new case with a larger offset or
      // stride may need a larger buffer.
      ASSERT_LE(c.offset + (kernel.lanes - 1) * c.stride + c.blocks * kBlockLen, data.size());
      std::vector<std::uint8_t> expected(32 * kernel.lanes);
      // Each lane yields 32 bytes. The 0xAA filling makes output that the kernel failed to write
      // show up as a difference, where zeros on both sides could hide it.
      std::vector<std::uint8_t> actual(32 * kernel.lanes, 0xAA);
      hash_many_portable(in, kernel.lanes, expected.data());
      kernel.hash(in, kIv, actual.data());
      EXPECT_EQ(actual, expected);
    }
  }
}

TEST(Blake3Test, DefaultHasherUsesTheWidestKernelTheProcessorRuns) {
  // supported_backends() lists the kernels narrowest first.
  EXPECT_EQ(blake3_best_backend(), supported_backends().back());
}

TEST(Blake3Test, FinalizeLeavesTheHasherUsable) {
  const std::string data = pattern(5000);
  Blake3Hasher hasher;
  // 2100 bytes are two full chunks and 52 bytes, so the early finalize meets a half-filled block.
  // It must compute its digest without closing that chunk, or the remaining 2900 bytes would be
  // added to the wrong state.
  hasher.update(std::string_view(data).substr(0, 2100));
  const std::string early = hasher.finalize_hex();
  hasher.update(std::string_view(data).substr(2100));
  EXPECT_EQ(early, blake3_hex(std::string_view(data).substr(0, 2100)));
  EXPECT_EQ(hasher.finalize_hex(), blake3_hex(data));
}

TEST(Blake3Test, RandomFilesMatchB3sumWhenInstalled) {
  if (!std::filesystem::exists("/usr/bin/b3sum")) GTEST_SKIP() << "b3sum is not installed";
  // The random part of the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("blake3_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  // The file contents come from a fixed seed, so they repeat from run to run although the folder
  // name changes.
  std::mt19937_64 rng(20240611);
  // Sizes around the subtree boundaries where the vector kernels hand over to narrower ones.
  const std::size_t sizes[] = {17 * 1024 - 1, 17 * 1024, 31 * 1024 + 5,   33 * 1024,        1 << 20,
                               (1 << 20) + 1, 3 * 65536, 3 * 65536 + 777, 5 * 65536 + 1024, 5'000'000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (char& ch : data) ch = static_cast<char>(rng());
    const auto file = dir / ("random_" + std::to_string(size));
    // The temporary stream is flushed and closed at the end of this statement, before b3sum opens
    // the file.
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // The quotes keep a temporary path with spaces together as one shell argument.
    const std::string command = "/usr/bin/b3sum --no-names '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    // The result is stored rather than asserted at once, so that the pipe is closed before a
    // failing ASSERT leaves the function.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read);
    // A 32-byte digest is 64 hex digits; cutting there drops the line break that fgets keeps.
    const std::string expected = std::string(line).substr(0, 64);
    for (Blake3Backend backend : supported_backends()) {
      SCOPED_TRACE(blake3_backend_name(backend));
      EXPECT_EQ(hash_in_pieces(backend, data, 65536), expected);
    }
  }
  std::error_code ec;
  // The overload with an error code does not throw, so a failed cleanup does not fail the test.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tovik
