// The updater's packaged configuration: the manifest addresses and the public key compiled into this
// build (both empty in the shipped build), and the running program's version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Immutable after construction; share freely.
struct UpdaterPackageConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 of the 32-byte Ed25519 public key
};

// The configuration this build was made with (CMake options TOVIK_UPDATER_ENDPOINTS, TOVIK_UPDATER_PUBKEY).
const UpdaterPackageConfig& packaged_updater_config();
// The program's own version as text, e.g. "0.1.0".
std::string_view app_version();

}  // namespace tovik
