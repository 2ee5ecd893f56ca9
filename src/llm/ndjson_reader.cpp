// Line splitting for newline-delimited JSON replies.
#include "llm/ndjson_reader.hpp"

#include "core/text.hpp"

namespace tovik {

namespace {

// Cuts incoming bytes into lines: feed returns the lines a chunk completes, keeps the rest in
// pending_, and finish hands out that rest.
NdjsonLine make_line(std::string_view raw) {
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  return NdjsonLine{std::string(raw), is_valid_utf8(raw)};
}

}  // namespace

std::vector<NdjsonLine> NdjsonReader::feed(std::string_view bytes) {
  std::vector<NdjsonLine> out;
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
    out.push_back(make_line(std::string_view(pending_).substr(start, end - start)));
    start = end + 1;
  }
  // Erased once after the loop, so `start` stays a valid offset throughout: "a\nb\nc" moves it to
  // 2, then 4, and leaves "c" pending.
  pending_.erase(0, start);
  return out;
}

std::vector<NdjsonLine> NdjsonReader::finish() {
  std::vector<NdjsonLine> out;
  if (!pending_.empty()) out.push_back(make_line(pending_));
  pending_.clear();
  return out;
}

}  // namespace tovik
