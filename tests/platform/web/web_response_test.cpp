// What the hosts answer for the front end's files: routes, 404s and the security headers.
#include "platform/web/web_response.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Compares names exactly, case included, and returns the first match. A missing header comes back
// as an empty string, the same as one with an empty value, so tests that expect a header must ask
// for non-empty text.
std::string header(const WebResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(WebResponseTest, RoutesWithoutExtensionServeTheEntryDocument) {
  struct Case {
    std::string_view request;
    std::string_view want;
  };
  // Query and fragment are cut before the path is judged: "/assets/index-1.js?v=2#x" keeps its
  // file, while "/workspaces/abc?tab=1" has no extension left and becomes the entry document. A
  // missing leading slash is added.
  const Case cases[] = {
      {"/", "/index.html"},           {"", "/index.html"},
      {"/chat", "/index.html"},       {"/workspaces/abc?tab=1", "/index.html"},
      {"/slides/", "/index.html"},    {"/assets/index-1.js?v=2#x", "/assets/index-1.js"},
      {"/index.html", "/index.html"}, {"assets/a.css", "/assets/a.css"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(asset_path_for(c.request), c.want);
  }
}

TEST(WebResponseTest, DocumentsCarryThePolicyAndNosniff) {
  const WebResponse response = serve_asset(AssetTable::embedded(), "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  const std::string csp = header(response, "Content-Security-Policy");
  // Start and end of the policy are checked apart, which leaves room between script-src 'self' and
  // connect-src for script hashes.
  EXPECT_TRUE(
      csp.starts_with("default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                      "script-src 'self'"))
      << csp;
  EXPECT_TRUE(csp.ends_with("; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'"))
      << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp.find("ipc:"), std::string::npos);
  EXPECT_NE(response.body.find("Veldaquist"), std::string::npos);
}

// A path with an extension does not fall back to the entry document, so a missing script is
// reported as 404 instead of arriving as HTML.
TEST(WebResponseTest, MissingFilesAre404WithTheSameHeaders) {
  const WebResponse response = serve_asset(AssetTable::embedded(), "/assets/missing-abc.js");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(header(response, "Content-Security-Policy").empty());
  EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
}

TEST(WebResponseTest, ScriptHashesJoinScriptSrcOnly) {
  const std::string csp = content_security_policy({"'sha256-AAA='", "'sha256-BBB='"});
  // The expected piece runs up to "; connect-src", so it also proves that both hashes sit inside
  // script-src, in the given order, with nothing after them.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB='; connect-src"), std::string::npos) << csp;
}

}  // namespace
}  // namespace tovik
