// The loopback server's responses as a browser gets them: whatever encodings the client accepts, files,
// the page document and call replies go out unencoded, byte for byte, with the window's headers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "platform/web/web_response.hpp"
#include "serve.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// What a browser sends, and what curl sends.
constexpr const char* kEncodings[] = {"gzip, deflate, br, zstd", "br", "gzip", ""};

// A large script, as pdf.js's worker is: text that compresses well, so a compressed reply would show.
std::string large_script() {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "var line" + std::to_string(i) + " = 'harbour';\n";
  return text;
}

class ServeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dist_.path() / "assets");
    std::ofstream(dist_.path() / "assets" / "worker.mjs", std::ios::binary) << script_;
    std::ofstream(dist_.path() / "index.html", std::ios::binary)
        << "<html><head></head><body>app</body></html>";
    setenv("TOVIK_UI_DIST", dist_.path().c_str(), 1);
    auto started = ServeHost::start("127.0.0.1:0", sink_);
    ASSERT_TRUE(started.has_value()) << started.error();
    host_ = std::move(*started);
  }
  void TearDown() override {
    if (host_) host_->stop();
    unsetenv("TOVIK_UI_DIST");
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", host_->port());
    // The reply is checked as it arrives on the wire, not as the client would decode it.
    c.set_decompress(false);
    return c;
  }
  static httplib::Headers accepting(const char* encodings) {
    httplib::Headers h;
    if (*encodings != '\0') h.emplace("Accept-Encoding", encodings);
    return h;
  }

  TempFolder dist_;
  NullSink sink_;
  std::unique_ptr<ServeHost> host_;
  const std::string script_ = large_script();
};

TEST_F(ServeTest, FilesGoOutUnencodedWithTheWindowsHeaders) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    auto res = client().Get("/assets/worker.mjs", accepting(encodings));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(script_.size()));
    EXPECT_TRUE(res->body == script_) << "body of " << res->body.size() << " bytes differs";
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), content_security_policy());
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
}

TEST_F(ServeTest, TheDocumentTheBridgeAndMissingFilesAreUnencodedToo) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    auto page = client().Get("/chat", accepting(encodings));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->body,
              R"(<html><head><script src="/__tovik/bridge.js"></script></head><body>app</body></html>)");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    auto bridge = client().Get("/__tovik/bridge.js", accepting(encodings));
    ASSERT_TRUE(bridge);
    EXPECT_FALSE(bridge->has_header("Content-Encoding"));
    EXPECT_NE(bridge->body.find("__TOVIK_IPC__"), std::string::npos);
    EXPECT_EQ(bridge->get_header_value("Content-Security-Policy"), content_security_policy());

    auto missing = client().Get("/assets/none.js", accepting(encodings));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->has_header("Content-Encoding"));
    EXPECT_EQ(missing->body, "not found\n");
  }
}

TEST_F(ServeTest, CallRepliesAreUnencodedJson) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    httplib::Headers headers = accepting(encodings);
    headers.emplace("X-Tovik-Invoke-Key", "not the key");
    // A refused call is answered at once, without a back end.
    auto res = client().Post("/__tovik/invoke", headers, R"({"cmd":"get_settings","payload":{}})",
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    auto envelope = parse_json_strict(res->body);
    ASSERT_TRUE(envelope.has_value()) << res->body;
    EXPECT_EQ((*envelope)["ok"], false);
  }
}

TEST_F(ServeTest, ARangeOfAFileIsServedFromItsOffset) {
  httplib::Headers headers = accepting("gzip, deflate, br, zstd");
  headers.emplace("Range", "bytes=1000-1999");
  auto res = client().Get("/assets/worker.mjs", headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 1000-1999/" + std::to_string(script_.size()));
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->body, script_.substr(1000, 1000));
}

}  // namespace
}  // namespace tovik
