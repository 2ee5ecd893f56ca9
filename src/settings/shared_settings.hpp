// SharedSettings: the one current settings record behind its read-write lock, shared by every command
// and job of the process.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "settings/record.hpp"

namespace tovik {

// The settings behind their read-write lock. Thread-safe.
class SharedSettings {
 public:
  explicit SharedSettings(Settings initial) : settings_(std::move(initial)) {}
  // A deep copy taken under the read lock.
  Settings snapshot() const {
    std::shared_lock lock(mutex_);
    return settings_clone(settings_);
  }
  void replace(const Settings& next) {
    std::unique_lock lock(mutex_);
    settings_ = settings_clone(next);
  }
  // Serialises the two settings writers from their copy to their replacement; readers never take it.
  std::mutex& writer_lock() { return writer_; }

 private:
  mutable std::shared_mutex mutex_;
  Settings settings_;  // guarded by mutex_
  std::mutex writer_;
};

}  // namespace tovik
