// The raw table of front-end files compiled into the program (generated at build time from ui/dist).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tovik {

// One file of the front end's build. Immutable; lives for the process.
struct EmbeddedAsset {
  std::string_view path;         // URL path, "/index.html", "/assets/index-3f2a.js"
  std::size_t offset = 0;        // of the compressed bytes in embedded_asset_blob()
  std::size_t compressed = 0;    // Brotli-compressed size in bytes
  std::size_t size = 0;          // uncompressed size in bytes
  std::string_view script_hash;  // "'sha256-…'" for .js and .mjs files, empty otherwise
};

// Sorted by path.
std::span<const EmbeddedAsset> embedded_asset_entries();
const unsigned char* embedded_asset_blob();
// True when the front end was not built and the table holds only the placeholder page.
bool embedded_assets_are_placeholder();

}  // namespace tovik
