// tovik-embed-assets: the build step that turns the front end's build folder into a table compiled into
// the executable: every file Brotli-compressed into one blob, plus the SHA-256 of each script.
// Usage: tovik-embed-assets DIST_DIR OUT_CPP OUT_BLOB. A missing DIST_DIR embeds a one-page placeholder
// so builds of the C++ alone never need the front-end tool chain.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <brotli/encode.h>
#include <glib.h>

namespace {

struct Entry {
  std::string path;  // URL path, "/index.html"
  std::string bytes;
};

constexpr const char* kPlaceholder =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Veldaquist</title></head>\n"
    "<body style=\"font-family:system-ui,sans-serif;display:flex;align-items:center;justify-content:center;"
    "height:100vh;margin:0\"><div id=\"root\">Veldaquist: the front end was not built into this program "
    "(run npm ci and npm run build in ui/, then build again).</div></body></html>\n";

bool read_all(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool is_script(const std::string& path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

// "'sha256-" + Base64(SHA-256(bytes)) + "'", the hash-source form of a content security policy.
std::string script_hash(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

bool compress(const std::string& in, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// Escapes a text for a C++ string literal.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool write_if_changed(const std::filesystem::path& path, const std::string& bytes) {
  std::string old;
  if (read_all(path, old) && old == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tovik-embed-assets DIST_DIR OUT_CPP OUT_BLOB\n";
    return 2;
  }
  const std::filesystem::path dist = argv[1];
  const std::filesystem::path out_cpp = argv[2];
  const std::filesystem::path out_blob = argv[3];

  std::vector<Entry> entries;
  std::error_code ec;
  if (std::filesystem::is_regular_file(dist / "index.html", ec)) {
    for (auto it = std::filesystem::recursive_directory_iterator(dist, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      Entry entry;
      entry.path = "/" + std::filesystem::relative(it->path(), dist).generic_string();
      if (!read_all(it->path(), entry.bytes)) {
        std::cerr << "cannot read " << it->path() << "\n";
        return 1;
      }
      entries.push_back(std::move(entry));
    }
    if (ec) {
      std::cerr << "cannot list " << dist << ": " << ec.message() << "\n";
      return 1;
    }
  } else {
    entries.push_back({"/index.html", kPlaceholder});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::string blob;
  std::ostringstream table;
  for (const Entry& entry : entries) {
    std::string packed;
    if (!compress(entry.bytes, packed)) {
      std::cerr << "cannot compress " << entry.path << "\n";
      return 1;
    }
    table << "    {" << quoted(entry.path) << ", " << blob.size() << "u, " << packed.size() << "u, "
          << entry.bytes.size() << "u, " << quoted(is_script(entry.path) ? script_hash(entry.bytes) : "")
          << "},\n";
    blob += packed;
  }
  if (blob.empty()) blob.push_back('\0');

  std::string blob_path = std::filesystem::absolute(out_blob).string();
  std::ostringstream cpp;
  cpp << "// Generated by tovik-embed-assets from the front end's build folder. Do not edit.\n"
      << "#include \"platform/web/embedded_assets.hpp\"\n\n"
      << "asm(\".section .rodata\\n.balign 16\\n.globl tovik_embedded_asset_blob\\n"
      << ".hidden tovik_embedded_asset_blob\\ntovik_embedded_asset_blob:\\n.incbin "
      << "\\\"" << blob_path << "\\\"\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char tovik_embedded_asset_blob[];\n\n"
      << "namespace tovik {\nnamespace {\n\nconstexpr EmbeddedAsset kAssets[] = {\n"
      << table.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedAsset> embedded_asset_entries() { return kAssets; }\n"
      << "const unsigned char* embedded_asset_blob() { return tovik_embedded_asset_blob; }\n"
      << "bool embedded_assets_are_placeholder() { return "
      << (entries.size() == 1 && entries[0].bytes == kPlaceholder ? "true" : "false")
      << "; }\n\n}  // namespace tovik\n";

  if (!write_if_changed(out_blob, blob) || !write_if_changed(out_cpp, cpp.str())) {
    std::cerr << "cannot write outputs\n";
    return 1;
  }
  return 0;
}
