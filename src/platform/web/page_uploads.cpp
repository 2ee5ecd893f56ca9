// Uploads from the page: read from a socket up to an exact size, held under random one-use handles within
// a byte budget, handed to the export command as the binary value its argument reader takes.
#include "platform/web/page_uploads.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/web/bridge.hpp"

namespace tovik {
namespace {

// A writer that stops sending this long is taken as gone; its upload fails instead of holding a thread.
constexpr int kStallMillis = 30'000;

enum class Wait { readable, stalled, failed };

Wait wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, kStallMillis);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::failed;
    return n == 0 ? Wait::stalled : Wait::readable;
  }
}

// Fills `into` whole, then expects the stream to end. The error is the reason as the page would read it.
std::expected<void, std::string> read_exactly(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  for (;;) {
    const Wait wait = wait_readable(fd);
    if (wait == Wait::stalled) return std::unexpected("the upload stalled");
    if (wait == Wait::failed)
      return std::unexpected(std::string("the upload failed: ") + std::strerror(errno));
    std::uint8_t extra = 0;
    std::uint8_t* at = done < size ? into + done : &extra;
    const std::size_t want = done < size ? size - done : 1;
    const ssize_t n = read(fd, at, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("the upload failed: ") + std::strerror(errno));
    if (n == 0) {
      if (done < size) return std::unexpected("the upload ended early");
      return {};
    }
    if (done >= size) return std::unexpected("the upload ran past its size");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

PageUploads::PageUploads(PageUploadLimits limits) : limits_(limits) {}

bool PageUploads::reserve(std::size_t bytes) {
  // Unclaimed uploads make room for a new one, oldest first: the page claims an upload right after it.
  while (stored_ + incoming_ + bytes > limits_.budget && !held_.empty()) {
    stored_ -= held_.front().stored;
    held_.pop_front();
  }
  if (stored_ + incoming_ + bytes > limits_.budget) return false;
  incoming_ += bytes;
  return true;
}

void PageUploads::release(std::size_t bytes) {
  incoming_ -= bytes;
}

std::expected<std::string, std::string> PageUploads::receive(int fd, std::uint64_t size) {
  drop_expired();
  Held entry;
  entry.handle = make_invoke_key();
  if (size > limits_.cap) {
    // Nothing of it is read: the command only needs the length to refuse it.
    entry.bytes = Json::binary({}, size);
  } else {
    const auto length = static_cast<std::size_t>(size);
    {
      std::lock_guard lock(mutex_);
      if (!reserve(length)) return std::unexpected("too many uploads are waiting");
    }
    std::vector<std::uint8_t> bytes;
    std::expected<void, std::string> read;
    try {
      bytes.resize(length);
      read = read_exactly(fd, bytes.data(), length);
    } catch (const std::bad_alloc&) {
      read = std::unexpected("no memory for the upload");
    }
    std::lock_guard lock(mutex_);
    release(length);
    if (!read) return std::unexpected(read.error());
    entry.bytes = Json::binary(std::move(bytes));
    entry.stored = length;
  }
  entry.since = Clock::now();
  std::string handle = entry.handle;
  std::lock_guard lock(mutex_);
  stored_ += entry.stored;
  held_.push_back(std::move(entry));
  while (held_.size() > limits_.max_held) {
    stored_ -= held_.front().stored;
    held_.pop_front();
  }
  return handle;
}

std::optional<Json> PageUploads::claim(std::string_view handle) {
  std::lock_guard lock(mutex_);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->handle != handle) continue;
    Json bytes = std::move(it->bytes);
    stored_ -= it->stored;
    held_.erase(it);
    return bytes;
  }
  return std::nullopt;
}

void PageUploads::drop_expired(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!held_.empty() && now - held_.front().since > limits_.lifetime) {
    stored_ -= held_.front().stored;
    held_.pop_front();
  }
}

std::size_t PageUploads::held_count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::size_t PageUploads::held_bytes() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

std::expected<void, std::string> resolve_streamed_bytes(Json& call, PageUploads& uploads) {
  if (!call.is_object()) return {};
  auto member = call.find(kStreamedBytesMember);
  if (member == call.end()) return {};
  if (!member->is_string()) return std::unexpected("malformed call");
  // Claimed first: a handle is spent by the call that names it, whatever becomes of the call.
  std::optional<Json> bytes = uploads.claim(member->get_ref<const std::string&>());
  call.erase(member);
  if (!bytes) return std::unexpected(std::string(kStreamedBytesGoneText));
  auto payload = call.find("payload");
  if (payload == call.end() || !payload->is_object()) return std::unexpected("malformed call");
  auto args = payload->find("args");
  if (args == payload->end() || !args->is_object()) return std::unexpected("malformed call");
  (*args)["bytes"] = std::move(*bytes);
  return {};
}

}  // namespace tovik
