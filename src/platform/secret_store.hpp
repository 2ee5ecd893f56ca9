// SecretStore: the platform's credential store, holding one secret per (service, account).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// Thread-safe. Errors are AppError kind keyring. A missing entry is not an error.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
  virtual Status write(std::string_view service, std::string_view account, std::string_view label,
                       std::string_view secret) = 0;
  // Returns true when an entry was removed, false when there was none.
  virtual Result<bool> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace tovik
