// Updater: asks the configured endpoints for a newer version, downloads its package, checks the package's
// Ed25519 signature against the packaged public key, and only then installs it and restarts the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/http.hpp"
#include "updater/manifest.hpp"
#include "updater/packaged_config.hpp"
#include "updater/version.hpp"

namespace tovik {

// Where an update goes and how the program starts again afterwards.
struct InstallTarget {
  std::filesystem::path program;  // the installed program; empty means the running one
  std::function<Status(const std::filesystem::path&)> restart;  // returns only on failure
};

// The time limits of the manifest and package requests; a package read is bounded by connect and idle.
inline constexpr HttpLimits kUpdaterLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                           std::chrono::seconds(60)};
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;
inline constexpr std::size_t kMaxPackageBytes = 512u << 20;

// Immutable after construction; share freely. Every error is kind other with the updater's own text.
class Updater {
 public:
  // Refuses a configuration without endpoints ("Updater does not have any endpoints set."), with an
  // endpoint that is neither https nor loopback http, without a public key or with an unreadable one.
  static Result<Updater> build(const UpdaterPackageConfig& config, std::string_view current_version,
                               HttpLimits limits = kUpdaterLimits);

  // Asks the endpoints in order until one answers: a manifest offering a newer version gives it, an older
  // or equal one or a 204 reply gives nothing. When every endpoint fails, the last failure is returned.
  Result<std::optional<UpdateManifest>> check() const;
  // Downloads the package (a tar archive of the program and the folders beside it), verifies its signature
  // over the exact bytes received, replaces the program and those folders together and restarts it.
  // Nothing is written unless the signature verifies and the archive reads.
  Status download_and_install(const UpdateManifest& update, const InstallTarget& target) const;

 private:
  Updater(std::vector<std::string> endpoints, std::string public_key, Version current, HttpLimits limits)
      : endpoints_(std::move(endpoints)),
        public_key_(std::move(public_key)),
        current_(std::move(current)),
        client_(limits) {}

  Result<std::optional<UpdateManifest>> check_endpoint(const std::string& endpoint) const;
  Result<std::string> download(const std::string& url) const;

  std::vector<std::string> endpoints_;
  std::string public_key_;  // the 32 raw key bytes
  Version current_;
  HttpClient client_;
};

}  // namespace tovik
