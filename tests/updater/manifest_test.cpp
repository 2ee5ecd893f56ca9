// Reading the update manifest and the addresses the updater may fetch.
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ManifestTest, ReadsTheOfferedUpdate) {
  struct Case {
    std::string_view text;
    std::optional<std::string> notes;
  };
  const Case cases[] = {
      {R"({"version":"0.2.0","notes":"Faster indexing","url":"https://example.org/v","signature":"c2ln"})",
       "Faster indexing"},
      {R"({"version":"0.2.0","notes":null,"url":"https://example.org/v","signature":"c2ln"})", std::nullopt},
      {R"({"version":"0.2.0","url":"https://example.org/v","signature":"c2ln","pub_date":"2024"})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto manifest = parse_update_manifest(c.text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version, "0.2.0");
    EXPECT_EQ(manifest->notes, c.notes);
    EXPECT_EQ(manifest->url, "https://example.org/v");
    EXPECT_EQ(manifest->signature, "c2ln");
  }
}

TEST(ManifestTest, RefusesBrokenManifestsWithTheirFault) {
  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {"", "line"},
      {"[]", "not a JSON object"},
      {R"({"url":"https://e/v","signature":"s"})", "missing `version`"},
      {R"({"version":null,"url":"https://e/v","signature":"s"})", "missing `version`"},
      {R"({"version":2,"url":"https://e/v","signature":"s"})", "`version` must be a string, not integer"},
      {R"({"version":"0.2.0","signature":"s"})", "missing `url`"},
      {R"({"version":"0.2.0","url":"https://e/v"})", "missing `signature`"},
      {R"({"version":"0.2.0","url":"https://e/v","signature":"s","notes":[]})", "`notes` must be a string"},
      {R"({"version":"latest","url":"https://e/v","signature":"s"})", "`version` is not a version: latest"},
      {R"({"version":"0.2.0","url":"http://example.org/v","signature":"s"})",
       "`url` must be an https address"},
      {R"({"version":"0.2.0","version":"0.3.0","url":"https://e/v","signature":"s"})", "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto manifest = parse_update_manifest(c.text);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_NE(manifest.error().find(c.fault), std::string::npos) << manifest.error();
  }
}

TEST(ManifestTest, AllowsHttpsAndLoopbackHttpOnly) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.org/latest.json", true},
      {"HTTPS://updates.example.org", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://localhost/latest.json", true},
      {"http://[::1]:9/x", true},
      {"http://updates.example.org/latest.json", false},
      {"http://127.0.0.1.example.org/x", false},
      {"http://127.0.0.1@example.org/x", false},
      {"https://user:pass@example.org/x", false},
      {"ftp://example.org/x", false},
      {"file:///tmp/x", false},
      {"https://", false},
      {"example.org/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_allowed_update_url(c.url), c.allowed);
  }
}

}  // namespace
}  // namespace tovik
