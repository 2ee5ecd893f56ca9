// Test helpers for the updater suites: a signing key pair, detached signatures in Base64, manifests, and a
// temporary install folder holding an "old" program.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "updater/program_file.hpp"
#include "updater/updater.hpp"

namespace tovik::test {

// Holds what an updater test needs on both sides of an update: signed release data and a real
// program on disk to replace. A SigningKey signs bytes and gives the signature as text that fits
// the last argument of manifest_json, while public_base64 gives the key that verifies it.
// InstallFolder supplies the target to install into and notes each requested restart, so a test
// can check both the disk and the restarts afterwards.
inline std::string to_base64(const unsigned char* bytes, std::size_t size) {
  // The length macro counts the terminating NUL: a 32-byte public key needs 45 characters here and
  // comes back as 44.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// An Ed25519 key pair made afresh for each test.
struct SigningKey {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];

  SigningKey() {
    // libsodium must be initialised before the key pair is drawn; a repeated call returns 1, not
    // 0, so a second key in one process still passes.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
  }
  std::string public_base64() const { return to_base64(public_key, sizeof public_key); }
  std::string sign(std::string_view bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret_key);
    return to_base64(signature, sizeof signature);
  }
};

inline std::string manifest_json(std::string_view version, const std::optional<Json>& notes,
                                 std::string_view url, std::string_view signature) {
  Json manifest = Json::object();
  manifest["version"] = version;
  // Without notes the key is left out altogether, while a JSON null passed in is written as null.
  if (notes) manifest["notes"] = *notes;
  manifest["url"] = url;
  manifest["signature"] = signature;
  return to_json_text(manifest);
}

// A per-test install folder with the program "veldaquist" in it, and a restart that only records.
class InstallFolder {
 public:
  InstallFolder() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tovik-updater-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The path depends only on the process and the test name, so a second InstallFolder in the
    // same test would wipe the first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    EXPECT_TRUE(write_atomic(program(), kOldProgram).has_value());
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }
  ~InstallFolder() { std::filesystem::remove_all(dir_); }

  static constexpr std::string_view kOldProgram = "old program";

  std::filesystem::path program() const { return dir_ / "veldaquist"; }
  std::string program_bytes() const { return read_file_bytes(program()).value_or("<unreadable>"); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so sorting makes exact comparisons possible.
    std::sort(names.begin(), names.end());
    return names;
  }
  InstallTarget target() {
    // The callback captures this, so the target must not be used after the InstallFolder is gone.
    return InstallTarget{program(), [this](const std::filesystem::path& started) -> Status {
                           restarted_.push_back(started);
                           return {};
                         }};
  }
  const std::vector<std::filesystem::path>& restarted() const { return restarted_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> restarted_;
};

}  // namespace tovik::test
