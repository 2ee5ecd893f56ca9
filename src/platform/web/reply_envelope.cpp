// Reply envelopes and the one-time byte results behind them.
#include "platform/web/reply_envelope.hpp"

#include "platform/web/bridge.hpp"

namespace tovik {

// The random id is both the key of the entry and the tail of the returned path, which is how take
// finds it again. A full stash gives up its oldest entry first: at the default capacity of 8, a
// ninth put makes the first path unknown.
std::string ByteStash::put(std::string bytes) {
  std::string id = make_invoke_key();  // 256 random bits: the address cannot be guessed
  std::string path = std::string(kBytesPathPrefix) + id;
  std::lock_guard lock(mutex_);
  if (items_.size() >= capacity_) items_.pop_front();
  items_.emplace_back(std::move(id), std::move(bytes));
  return path;
}

std::optional<std::string> ByteStash::take(std::string_view request_path) {
  if (!request_path.starts_with(kBytesPathPrefix)) return std::nullopt;
  const std::string_view id = request_path.substr(kBytesPathPrefix.size());
  std::lock_guard lock(mutex_);
  // Search and removal share one lock, so of two requests racing for the same path one gets the
  // bytes and the other nothing.
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->first != id) continue;
    std::string bytes = std::move(it->second);
    items_.erase(it);
    return bytes;
  }
  return std::nullopt;
}

Json bytes_as_number_list(const Json& value) {
  // Looks at the top level alone: a binary value nested in an object or array comes back
  // unchanged.
  if (!value.is_binary()) return value;
  Json list = Json::array();
  for (std::uint8_t b : value.get_binary()) list.push_back(b);
  return list;
}

std::string encode_pushed_reply(std::string_view id) {
  std::string out = "{\"ok\":true,\"pushed\":";
  append_json_string(out, id);
  out += "}";
  return out;
}

std::string encode_reply(bool ok, Json value, ByteStash& stash) {
  if (ok && value.is_binary()) {
    // Bytes 1 and 255 reported as a failure skip this branch and travel as [1,255].
    auto& bytes = value.get_binary();
    std::string path = stash.put(std::string(bytes.begin(), bytes.end()));
    std::string out = "{\"ok\":true,\"bytes\":";
    append_json_string(out, path);
    out += "}";
    return out;
  }
  Json envelope = Json::object();
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = bytes_as_number_list(value);
  return to_json_text(envelope);
}

}  // namespace tovik
