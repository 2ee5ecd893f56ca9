// CancelToken: a shared cancellation flag with child tokens. Cancelling a token cancels every child made
// from it (before or after); cancelling a child leaves its parent alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tovik {

// Thread-safe. Always held through std::shared_ptr (the owner of a job and its tasks share it).
class CancelToken : public std::enable_shared_from_this<CancelToken> {
 public:
  using Callback = std::function<void()>;

  static std::shared_ptr<CancelToken> make();

  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // A token that is cancelled when this one is. It is born cancelled when this one already is.
  std::shared_ptr<CancelToken> child();
  void cancel();
  bool is_cancelled() const;

  // Runs `callback` once when the token is cancelled (at once, on this thread, when it already is).
  // The callback runs on the cancelling thread with no lock held; keep it short (a wake-up, a notify).
  // Returns an id for remove_callback.
  std::uint64_t on_cancel(Callback callback);
  void remove_callback(std::uint64_t id);

 private:
  CancelToken() = default;

  mutable std::mutex mutex_;
  bool cancelled_ = false;                                 // guarded by mutex_
  std::uint64_t next_id_ = 1;                              // guarded by mutex_
  std::map<std::uint64_t, Callback> callbacks_;            // guarded by mutex_
  std::vector<std::weak_ptr<CancelToken>> children_;       // guarded by mutex_
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Removes a cancel callback when it goes out of scope. Not thread-safe; one owner.
class CancelCallbackGuard {
 public:
  CancelCallbackGuard(CancelToken& token, CancelToken::Callback callback);
  ~CancelCallbackGuard();
  CancelCallbackGuard(const CancelCallbackGuard&) = delete;
  CancelCallbackGuard& operator=(const CancelCallbackGuard&) = delete;

 private:
  CancelToken& token_;
  std::uint64_t id_;
};

}  // namespace tovik
