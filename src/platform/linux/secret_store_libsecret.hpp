// LinuxSecretStore: the SecretStore on the freedesktop Secret Service (gnome-keyring, KWallet) through
// libsecret. There is no fallback: without a reachable service every call fails with kind keyring.
#pragma once

#include "platform/secret_store.hpp"

namespace tovik {

// Items are stored in the default collection with the attributes "service" and "username"; secrets
// are kept as bytes (content type text/plain), so a secret may hold any byte. Thread-safe: each call
// is one synchronous D-Bus round trip on libsecret's own connection.
class LinuxSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view label,
               std::string_view secret) override;
  Result<bool> remove(std::string_view service, std::string_view account) override;
};

}  // namespace tovik
