// Cancellation tokens with children and wake-up callbacks.
#include "core/cancel.hpp"

#include <utility>

namespace tovik {

// std::make_shared cannot reach the private constructor, so the object is built with plain new.
std::shared_ptr<CancelToken> CancelToken::make() { return std::shared_ptr<CancelToken>(new CancelToken()); }

std::shared_ptr<CancelToken> CancelToken::child() {
  auto kid = make();
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      // Nothing else drops expired children before a cancel, so without this a long-lived parent
      // would gain one entry per child.
      std::erase_if(children_, [](const std::weak_ptr<CancelToken>& w) { return w.expired(); });
      children_.push_back(kid);
      return kid;
    }
  }
  // The new token has no callbacks or children yet, so this only sets its flag.
  kid->cancel();
  return kid;
}

void CancelToken::cancel() {
  std::map<std::uint64_t, Callback> callbacks;
  std::vector<std::weak_ptr<CancelToken>> children;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    // The flag and both lists change in one locked step, so a racing on_cancel either gets its
    // callback into this swap or sees the flag and runs it itself.
    callbacks.swap(callbacks_);
    children.swap(children_);
  }
  // Called out of the lock: a callback may touch other tokens or wake other threads.
  for (auto& [id, callback] : callbacks) callback();
  for (auto& weak : children) {
    if (auto kid = weak.lock()) kid->cancel();
  }
}

bool CancelToken::is_cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::uint64_t CancelToken::on_cancel(Callback callback) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    if (!cancelled_) {
      callbacks_.emplace(id, std::move(callback));
      return id;
    }
  }
  callback();
  return id;
}

void CancelToken::remove_callback(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // The id of a callback that was never stored, or was taken by cancel, is absent here, and
  // erasing it does nothing.
  callbacks_.erase(id);
}

CancelCallbackGuard::CancelCallbackGuard(CancelToken& token, CancelToken::Callback callback)
    : token_(token), id_(token.on_cancel(std::move(callback))) {}

CancelCallbackGuard::~CancelCallbackGuard() { token_.remove_callback(id_); }

}  // namespace tovik
