// How a reply travels to the page: {"ok":true,"value":…}, {"ok":false,"error":…}, or for a byte result
// {"ok":true,"bytes":"/__tovik/bytes/ID"}, a one-time address the page fetches, or {"ok":true,"pushed":ID}
// when the window streams the bytes into the page itself.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace tovik {

inline constexpr std::string_view kBytesPathPrefix = "/__tovik/bytes/";

// Byte results waiting to be fetched, each once. Thread-safe. Holds at most `capacity` results; the
// oldest is dropped when a new one would exceed it (a page that never fetches cannot grow it).
class ByteStash {
 public:
  explicit ByteStash(std::size_t capacity = 8) : capacity_(capacity) {}
  // Returns the path under which the bytes can be fetched once.
  std::string put(std::string bytes);
  // The bytes stored under a request path, removed from the stash; nothing for an unknown path.
  std::optional<std::string> take(std::string_view request_path);

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> items_;  // guarded by mutex_; (id, bytes)
};

// The envelope text. A binary JSON value (a command's byte result) goes into `stash`; a binary value
// in a failure is sent as a list of numbers.
std::string encode_reply(bool ok, Json value, ByteStash& stash);

// The envelope of a byte result that the window hands to the page under `id` (hex digits) by itself.
std::string encode_pushed_reply(std::string_view id);

// Writes a binary JSON value as the plain list of byte values (for transports without the stash).
Json bytes_as_number_list(const Json& value);

}  // namespace tovik
