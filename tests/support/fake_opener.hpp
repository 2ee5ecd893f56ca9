// FakeOpener: an Opener that records what it was asked to open and can fail the next call.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace tovik {

// Thread-safe.
class FakeOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;

  // The next call fails with AppError io `detail`.
  void fail_next(std::string detail);
  std::vector<std::string> opened() const;  // URLs and paths, in call order

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;     // guarded by mutex_
  std::optional<std::string> failure_;  // guarded by mutex_
};

}  // namespace tovik
