// FakeSecretStore: an in-memory SecretStore for tests that records its calls and can be told to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secret_store.hpp"

namespace tovik {

// Behaves like the platform store, in memory. Thread-safe.
class FakeSecretStore final : public SecretStore {
 public:
  struct Call {
    std::string op;  // "read", "write" or "remove"
    std::string service;
    std::string account;
    std::string label;  // write only
  };

  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view label,
               std::string_view secret) override;
  Result<bool> remove(std::string_view service, std::string_view account) override;

  // The next call of any operation fails with `error` and changes nothing.
  void fail_next(AppError error);
  // Every call fails with `error` until cleared (a store that cannot be reached).
  void fail_always(std::optional<AppError> error);
  // Puts raw bytes in place, as another program could have written them.
  void put_raw(std::string_view service, std::string_view account, std::string bytes);

  std::vector<Call> calls() const;
  std::optional<std::string> label_of(std::string_view service, std::string_view account) const;
  std::size_t size() const;

 private:
  std::optional<AppError> take_failure_locked(const std::lock_guard<std::mutex>& held);

  struct Entry {
    std::string label;
    std::string secret;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;  // guarded by mutex_
  std::vector<Call> calls_;                                       // guarded by mutex_
  std::optional<AppError> fail_next_;                             // guarded by mutex_
  std::optional<AppError> fail_always_;                           // guarded by mutex_
};

}  // namespace tovik
