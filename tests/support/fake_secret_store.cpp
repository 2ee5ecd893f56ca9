// The in-memory secret store of the tests.
#include "support/fake_secret_store.hpp"

#include "core/secure_wipe.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

// The same attribute rules as the platform stores: C strings, UTF-8.
Status check_attribute(std::string_view name, std::string_view value) {
  // A string_view can hold a NUL, but a C string would end there, turning "a\0b" into "a". NUL is
  // valid UTF-8, so the check below would not catch it.
  if (value.find('\0') != std::string_view::npos) {
    return fail(
        AppError::keyring("Attribute " + std::string(name) + " is invalid: contains a NUL character"));
  }
  if (!is_valid_utf8(value)) {
    return fail(AppError::keyring("Attribute " + std::string(name) + " is invalid: not valid UTF-8"));
  }
  return {};
}

}  // namespace

// The lock parameter is unused and only makes callers show that they hold the mutex. A standing
// failure is returned as a copy and leaves a pending fail_next_ in place, which then strikes the
// first call after the standing one is cleared.
std::optional<AppError> FakeSecretStore::take_failure_locked(const std::lock_guard<std::mutex>& /*held*/) {
  if (fail_always_) return fail_always_;
  std::optional<AppError> once = std::move(fail_next_);
  // Moving from an optional leaves it engaged, so without the reset every later call would fail
  // too.
  fail_next_.reset();
  return once;
}

Result<std::optional<std::string>> FakeSecretStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  // Calls are logged before anything can fail, so calls() also lists the rejected ones.
  calls_.push_back({"read", std::string(service), std::string(account), {}});
  // A scripted failure comes before the attribute checks, so it is used up even by a call whose
  // attributes are invalid.
  if (auto failure = take_failure_locked(lock)) return fail(*failure);
  if (auto ok = check_attribute("service", service); !ok) return fail(std::move(ok).error());
  if (auto ok = check_attribute("user", account); !ok) return fail(std::move(ok).error());
  auto it = entries_.find({std::string(service), std::string(account)});
  // A missing entry is a success holding an empty optional, which callers can tell apart from an
  // error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second.secret);
}

Status FakeSecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                              std::string_view secret) {
  std::lock_guard lock(mutex_);
  calls_.push_back({"write", std::string(service), std::string(account), std::string(label)});
  if (auto failure = take_failure_locked(lock)) return fail(*failure);
  if (auto ok = check_attribute("service", service); !ok) return ok;
  if (auto ok = check_attribute("user", account); !ok) return ok;
  if (auto ok = check_attribute("label", label); !ok) return ok;
  // operator[] creates a missing entry, so it runs only after all the checks; a rejected write
  // leaves the map as it was.
  Entry& entry = entries_[{std::string(service), std::string(account)}];
  // The old secret is wiped in its own buffer first, since the assignment below may release that
  // buffer.
  secure_wipe(entry.secret);
  entry = Entry{std::string(label), std::string(secret)};
  return {};
}

Result<bool> FakeSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  calls_.push_back({"remove", std::string(service), std::string(account), {}});
  if (auto failure = take_failure_locked(lock)) return fail(*failure);
  if (auto ok = check_attribute("service", service); !ok) return fail(std::move(ok).error());
  if (auto ok = check_attribute("user", account); !ok) return fail(std::move(ok).error());
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return false;
  // Wiping has to come before erase, which frees the string.
  secure_wipe(it->second.secret);
  entries_.erase(it);
  return true;
}

void FakeSecretStore::fail_next(AppError error) {
  std::lock_guard lock(mutex_);
  // There is one slot, not a queue: a second call before the failure is used replaces the first
  // error.
  fail_next_ = std::move(error);
}

void FakeSecretStore::fail_always(std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  fail_always_ = std::move(error);
}

// Skips the attribute checks, the call log and the scripted failures. The account doubles as the
// label, and read() hands the bytes back without checking them.
void FakeSecretStore::put_raw(std::string_view service, std::string_view account, std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_[{std::string(service), std::string(account)}] = Entry{std::string(account), std::move(bytes)};
}

std::vector<FakeSecretStore::Call> FakeSecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<std::string> FakeSecretStore::label_of(std::string_view service,
                                                     std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second.label;
}

std::size_t FakeSecretStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tovik
