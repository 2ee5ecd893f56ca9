// The look-ahead window of parsed files between the workers and the writer.
#include "indexer/parse_ahead.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace tovik {
namespace {

constexpr std::size_t kFilesPerWorker = 4;
constexpr std::uint64_t kWindowBytes = 64ull * 1024 * 1024;
constexpr std::size_t kScanPerWorker = 64;

}  // namespace

LookAheadLimits look_ahead_limits(std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  return LookAheadLimits{kFilesPerWorker * workers, kWindowBytes, kScanPerWorker * workers};
}

std::size_t default_index_workers() {
  return std::max(1u, std::thread::hardware_concurrency());
}

ParseAhead::ParseAhead(const std::vector<ScannedFile>& files, const RagConfig& rag, std::size_t workers,
                       LookAheadLimits limits, CancelTokenPtr token, std::function<bool(std::size_t)> wanted,
                       ParseOptions parse)
    : files_(files),
      rag_(rag),
      limits_(LookAheadLimits{std::max<std::size_t>(limits.files, 1), limits.bytes,
                              std::max<std::size_t>(limits.scan_ahead, 1)}),
      token_(std::move(token)),
      wanted_(std::move(wanted)),
      parse_(ParseOptions{parse.limits, token_.get(), parse.pdf}),
      pool_(std::max<std::size_t>(workers, 1)) {}

ParseAhead::~ParseAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // pool_ is destroyed first: queued work sees the stop and returns at once, running work ends.
}

void ParseAhead::fill(std::size_t from) {
  next_ = std::max(next_, from);
  while (next_ < files_.size() && next_ < from + limits_.scan_ahead) {
    if (token_->is_cancelled()) return;
    const ScannedFile& entry = files_[next_];
    {
      std::lock_guard lock(mutex_);
      if (window_.size() >= limits_.files) return;
      if (!window_.empty() && bytes_ + entry.file.size > limits_.bytes) return;
    }
    const std::size_t index = next_++;
    if (entry.refusal || !wanted_(index)) continue;
    auto slot = std::make_shared<Slot>();
    slot->index = index;
    slot->bytes = entry.file.size;
    {
      std::lock_guard lock(mutex_);
      window_.push_back(slot);
      bytes_ += slot->bytes;
    }
    pool_.submit([this, slot] { work(slot); });
  }
}

void ParseAhead::work(const std::shared_ptr<Slot>& slot) {
  bool skip = false;
  {
    std::lock_guard lock(mutex_);
    skip = stopping_;
  }
  std::optional<PreparedFile> prepared;
  if (!skip && !token_->is_cancelled()) {
    prepared = prepare_file(files_[slot->index].file, rag_, parse_);
  }
  const std::uint64_t held = prepared ? prepared_bytes(*prepared) : 0;
  {
    std::lock_guard lock(mutex_);
    slot->prepared = std::move(prepared);
    slot->done = true;
    // A slot the writer already let go no longer counts against the budget.
    if (std::find(window_.begin(), window_.end(), slot) != window_.end()) {
      bytes_ = bytes_ - slot->bytes + held;
      slot->bytes = held;
    }
  }
  finished_.notify_all();
}

void ParseAhead::release_locked(const std::unique_lock<std::mutex>& /*held*/,
                                std::deque<std::shared_ptr<Slot>>::iterator slot) {
  bytes_ -= (*slot)->bytes;
  window_.erase(slot);
}

std::optional<PreparedFile> ParseAhead::take(std::size_t index) {
  fill(index);
  std::optional<PreparedFile> out;
  {
    std::unique_lock lock(mutex_);
    // Files parsed ahead that the writer passed by (found unchanged after all) are let go; those it set
    // aside stay.
    for (auto it = window_.begin(); it != window_.end() && (*it)->index < index;) {
      if ((*it)->set_aside) {
        ++it;
        continue;
      }
      const auto at = it - window_.begin();
      release_locked(lock, it);
      it = window_.begin() + at;
    }
    const auto found = std::find_if(window_.begin(), window_.end(),
                                    [&](const std::shared_ptr<Slot>& slot) { return slot->index == index; });
    if (found != window_.end()) {
      std::shared_ptr<Slot> slot = *found;
      finished_.wait(lock, [&] { return slot->done; });
      out = std::move(slot->prepared);
      release_locked(lock, std::find(window_.begin(), window_.end(), slot));
    }
  }
  // The workers go on with the next files while the writer embeds and stores this one.
  fill(index + 1);
  return out;
}

bool ParseAhead::ready(std::size_t index) {
  fill(index);
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(window_.begin(), window_.end(),
                                  [&](const std::shared_ptr<Slot>& slot) { return slot->index == index; });
  if (found != window_.end()) return (*found)->done;
  // Not parsed ahead (the window was full): it is never started afterwards either, or the window freeing
  // up before take(index) would have the writer wait for its parse after all.
  next_ = std::max(next_, index + 1);
  return true;
}

void ParseAhead::set_aside(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Slot>& slot : window_) {
      if (slot->index == index) slot->set_aside = true;
    }
  }
  fill(index + 1);
}

std::optional<std::pair<std::size_t, std::optional<PreparedFile>>> ParseAhead::take_set_aside(bool wait) {
  std::unique_lock lock(mutex_);
  while (true) {
    bool any = false;
    for (auto it = window_.begin(); it != window_.end(); ++it) {
      if (!(*it)->set_aside) continue;
      any = true;
      if (!(*it)->done) continue;
      std::pair<std::size_t, std::optional<PreparedFile>> out{(*it)->index, std::move((*it)->prepared)};
      release_locked(lock, it);
      return out;
    }
    if (!any || !wait) return std::nullopt;
    finished_.wait(lock);
  }
}

}  // namespace tovik
