// Lookup and Brotli decompression of the embedded front-end files; nothing is cached.
#include "platform/web/asset_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace tovik {

// Finds an embedded file by binary search on its path and decompresses it into a fresh string, so
// concurrent lookups share only read-only data. A table views its entries and blob without copying
// them. embedded() wraps the compiled-in pair in a function-local static, which is built on first
// use and initialised once even when threads race for it. content_type_for judges by the path text
// alone and does not consult a table.
const AssetTable& AssetTable::embedded() {
  static const AssetTable table(embedded_asset_entries(), embedded_asset_blob());
  return table;
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> entries, const unsigned char* blob)
    : entries_(entries), blob_(blob) {}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  // The entries must be sorted by path in byte order, or the search can miss a path that is
  // present.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const EmbeddedAsset& entry, std::string_view p) { return entry.path < p; });
  // lower_bound yields the first path not below the one asked for: "/b.js" in a table of "/a.js"
  // and "/c.js" lands on "/c.js".
  if (it == entries_.end() || it->path != path) return std::nullopt;
  std::string out(it->size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(it->compressed, blob_ + it->offset, &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // A stream longer than the recorded size fails in the decoder; a shorter one succeeds, and only
  // the count reveals it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return out;
}

std::vector<std::string_view> AssetTable::script_hashes() const {
  std::vector<std::string_view> out;
  for (const EmbeddedAsset& entry : entries_) {
    if (!entry.script_hash.empty()) out.push_back(entry.script_hash);
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has its dot at 3 and slash
  // at 5, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Only the last extension counts, so "/app.min.js" gives ".js". The match is case-sensitive.
  const std::string_view ext = path.substr(dot);
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace tovik
