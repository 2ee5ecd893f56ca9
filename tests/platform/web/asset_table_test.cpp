// The embedded front end: every file decompresses to the bytes of ui/dist, and every script's hash
// source matches the SHA-256 of the file.
#include "platform/web/asset_table.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

std::filesystem::path dist_dir() {
  const char* source = std::getenv("TOVIK_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "ui" / "dist";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_source(const std::string& bytes) {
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

TEST(AssetTableTest, EveryEntryMatchesItsFileAndEveryScriptItsHash) {
  const AssetTable& table = AssetTable::embedded();
  if (embedded_assets_are_placeholder()) {
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_TRUE(table.lookup("/index.html").has_value());
    GTEST_SKIP() << "the front end was not built; only the placeholder page is embedded";
  }
  std::size_t scripts = 0;
  for (const EmbeddedAsset& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.path));
    const std::filesystem::path file = dist_dir() / std::string(entry.path.substr(1));
    ASSERT_TRUE(std::filesystem::exists(file)) << "the build folder changed since the table was made";
    const std::string bytes = read_file(file);
    auto unpacked = table.lookup(entry.path);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_TRUE(*unpacked == bytes);
    const bool script = entry.path.ends_with(".js") || entry.path.ends_with(".mjs");
    if (script) {
      ++scripts;
      EXPECT_EQ(entry.script_hash, sha256_source(bytes));
      EXPECT_EQ(entry.script_hash.size(), 53u);
    } else {
      EXPECT_TRUE(entry.script_hash.empty());
    }
  }
  EXPECT_EQ(table.script_hashes().size(), scripts);
  EXPECT_GT(scripts, 0u);
}

// The window's policy loads fonts from the page's own origin only: a face inlined as a data: URL would be
// refused. The entry page asks early for the face its first frame draws with, and everything it links
// is in the table.
TEST(AssetTableTest, EntryPageLinksOnlyTableFilesAndPreloadsTheFirstFrameFace) {
  const AssetTable& table = AssetTable::embedded();
  if (embedded_assets_are_placeholder()) GTEST_SKIP() << "the front end was not built";
  const auto page = table.lookup("/index.html");
  ASSERT_TRUE(page.has_value());
  std::size_t linked = 0;
  for (const std::string attribute : {"src=\"", "href=\""}) {
    for (std::size_t at = page->find(attribute); at != std::string::npos;
         at = page->find(attribute, at + 1)) {
      const std::size_t start = at + attribute.size();
      const std::string target = page->substr(start, page->find('"', start) - start);
      SCOPED_TRACE(target);
      EXPECT_TRUE(target.starts_with("/assets/")) << "the page links outside its own assets";
      EXPECT_TRUE(table.lookup(target).has_value());
      ++linked;
    }
  }
  EXPECT_GE(linked, 4u);  // the bundle, the stylesheet, the preloaded face and the start script
  // The application's module is preloaded and started by a classic script after the first frame: a
  // module script of the page would hold that frame until it had run.
  EXPECT_EQ(page->find("type=\"module\""), std::string::npos);
  EXPECT_NE(page->find("rel=\"modulepreload\" crossorigin href=\"/assets/index-"), std::string::npos);
  const std::size_t start_script = page->find("<script src=\"/assets/start-");
  ASSERT_NE(start_script, std::string::npos);
  EXPECT_GT(start_script, page->find("Loading Veldaquist"));
  const std::size_t preload = page->find("rel=\"preload\"");
  ASSERT_NE(preload, std::string::npos);
  const std::string link = page->substr(preload, page->find('>', preload) - preload);
  EXPECT_NE(link.find("as=\"font\""), std::string::npos) << link;
  EXPECT_NE(link.find("crossorigin"), std::string::npos) << link;  // fonts are fetched in CORS mode
  EXPECT_NE(link.find("href=\"/assets/inter-latin-400-normal-"), std::string::npos) << link;

  for (const EmbeddedAsset& entry : table.entries()) {
    if (!entry.path.ends_with(".css")) continue;
    SCOPED_TRACE(std::string(entry.path));
    const auto css = table.lookup(entry.path);
    ASSERT_TRUE(css.has_value());
    EXPECT_EQ(css->find("url(data:font"), std::string::npos);
  }
}

TEST(AssetTableTest, UnknownPathsAndCorruptBytesGiveNothing) {
  const AssetTable& table = AssetTable::embedded();
  EXPECT_FALSE(table.lookup("/missing.js").has_value());
  EXPECT_FALSE(table.lookup("index.html").has_value());
  EXPECT_FALSE(table.lookup("").has_value());

  // A size that does not match what the bytes decompress to is refused rather than served short.
  static const unsigned char kGarbage[] = {0x1b, 0x03, 0x00, 0x00, 0x00};
  static const EmbeddedAsset kEntries[] = {{"/a.txt", 0, sizeof kGarbage, 100, ""}};
  AssetTable bad(kEntries, kGarbage);
  EXPECT_FALSE(bad.lookup("/a.txt").has_value());
}

TEST(AssetTableTest, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view want;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker-abc.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/assets/inter-latin-400.woff2", "font/woff2"},
      {"/assets/inter-latin-400.woff", "font/woff"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets.d/noextension", "application/octet-stream"},
      {"/file.unknown", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.want);
  }
}

}  // namespace
}  // namespace tovik
