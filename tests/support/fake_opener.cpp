// FakeOpener bodies.
#include "support/fake_opener.hpp"

namespace tovik {

// Records each URL or path it is asked to open, unless a scripted failure is pending. That failure
// is used up by one call of either kind, because paths go through the URL call, and the failed
// target is not recorded.
Status FakeOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (failure_) {
    std::string detail = std::move(*failure_);
    failure_.reset();
    return fail(AppError::io(std::move(detail)));
  }
  opened_.emplace_back(url);
  return {};
}

Status FakeOpener::open_path(const std::filesystem::path& path) {
  return open_url(path.string());
}

void FakeOpener::fail_next(std::string detail) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(detail);
}

std::vector<std::string> FakeOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tovik
