// PageUploads: bytes the page handed to the host outside the bridge's call text (an export's content,
// streamed over a socket by the window's web-process extension), held under one-use handles until the call
// that names them arrives. No GTK or WebKit here: the window feeds it sockets, the tests feed it theirs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/export_bytes.hpp"

namespace tovik {

struct PageUploadLimits {
  std::size_t cap = kMaxExportBytes;         // the most one upload stores; a longer one keeps its length only
  std::size_t budget = 2 * kMaxExportBytes;  // the most all held and incoming uploads store together
  std::size_t max_held = 4;                  // handles held at once; the oldest unclaimed goes first
  std::chrono::seconds lifetime{120};        // an unclaimed upload is dropped after this long
};

// Thread-safe. receive() blocks on its socket and runs off the main thread; the rest is quick.
class PageUploads {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PageUploads(PageUploadLimits limits = {});

  // Reads one upload of exactly `size` bytes from `fd` (which it neither closes nor shuts) and answers the
  // fresh handle it is held under, or why it was not taken (the stream ended early or ran past `size`, a
  // read failed, no room). An upload longer than the cap is not read at all: its handle then stands for
  // its length alone, which the export command refuses with its own size message.
  std::expected<std::string, std::string> receive(int fd, std::uint64_t size);

  // Uses the handle up: the bytes as the binary value the export command reads from a call (over the cap,
  // the empty value carrying the length; see byte_list_length), or nothing for a handle not held.
  std::optional<Json> claim(std::string_view handle);

  // Drops uploads held longer than the lifetime.
  void drop_expired(Clock::time_point now = Clock::now());
  std::size_t held_count() const;
  std::size_t held_bytes() const;

 private:
  struct Held {
    std::string handle;
    Json bytes;
    std::size_t stored = 0;
    Clock::time_point since;
  };
  bool reserve(std::size_t bytes);  // mutex_ held
  void release(std::size_t bytes);  // mutex_ held

  const PageUploadLimits limits_;
  mutable std::mutex mutex_;
  std::list<Held> held_;      // guarded by mutex_; oldest first
  std::size_t stored_ = 0;    // guarded by mutex_; bytes of held_
  std::size_t incoming_ = 0;  // guarded by mutex_; bytes reserved by uploads being read
};

// The call member that names an upload in place of the byte list at `payload.args.bytes`.
inline constexpr std::string_view kStreamedBytesMember = "streamed";

// For a call (as parse_call_text read it) that carries the member above: claims the handle and puts the
// bytes where the export command reads them, removing the member. A call without it is left alone. The
// error is the text the page receives as a plain string.
std::expected<void, std::string> resolve_streamed_bytes(Json& call, PageUploads& uploads);

inline constexpr std::string_view kStreamedBytesGoneText =
    "the streamed export bytes are no longer available";

}  // namespace tovik
