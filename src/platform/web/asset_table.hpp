// AssetTable: the front end's files by URL path, decompressed on each request, with their script hashes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/embedded_assets.hpp"

namespace tovik {

// Immutable after construction; share freely between threads.
class AssetTable {
 public:
  // The table compiled into the program.
  static const AssetTable& embedded();
  // `entries` and `blob` must outlive the table (tests build small tables of their own).
  AssetTable(std::span<const EmbeddedAsset> entries, const unsigned char* blob);

  // The decompressed bytes of the file at `path` ("/index.html"), or nothing when the table has no such
  // path or its bytes do not decompress to the recorded size.
  std::optional<std::string> lookup(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }
  // The hash sources of every script, in path order (identical files give identical entries).
  std::vector<std::string_view> script_hashes() const;

 private:
  std::span<const EmbeddedAsset> entries_;
  const unsigned char* blob_;
};

// The Content-Type of a file by its extension; ".mjs" is JavaScript like ".js". Unknown extensions get
// "application/octet-stream".
std::string_view content_type_for(std::string_view path);

}  // namespace tovik
