// The source-access commands through their registered handlers: argument records, the byte result of
// read_pdf_bytes, and the opener reached through the platform services.
#include "commands/sources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Calls the source commands by name through the harness registry, against a six-byte file that
// SetUp writes into the harness's document folder. SetUp then adds a workspace and registers the
// commands, and a failed add ends the test before its body runs. Tests look at has_value() first,
// then read either the Json reply or the alternative held by the error. What the commands did to
// the outside shows in the harness's opener, which records the paths it was given.
class SourcesCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The length of 6 is needed because the literal holds a zero byte, at which a plain C string
    // would end. The temporary stream closes with the statement, so the bytes are on disk before a
    // command reads them.
    std::ofstream(app_.docs() / "r.pdf", std::ios::binary) << std::string("%PDF\x00\xff", 6);
    NewWorkspace how;
    how.name = "D";
    ASSERT_FALSE(app_.add_workspace(how).id.empty());
    register_sources_commands(app_.registry);
  }

  CommandReply call(std::string_view name, const Json& arg) { return app_.call(name, arg); }

  CommandHarness app_;
};

TEST_F(SourcesCommandsTest, ReadPdfBytesAnswersTheBytesAsBinary) {
  auto reply = call("read_pdf_bytes", Json{{"path", (app_.docs() / "r.pdf").string()}});
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->is_binary());
  const std::vector<std::uint8_t> got(reply->get_binary().begin(), reply->get_binary().end());
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'%', 'P', 'D', 'F', 0x00, 0xff}));
}

TEST_F(SourcesCommandsTest, ReadPdfSizeAndRangeAnswerTheSizeAndTheBytes) {
  const std::string path = (app_.docs() / "r.pdf").string();
  auto size = call("read_pdf_size", Json{{"path", path}});
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, Json(6));
  // The range runs past the end of the file and is cut short: from offset 3 only bytes 3 to 5 are
  // left of the ten asked for.
  auto range = call("read_pdf_range", Json{{"path", path}, {"offset", 3}, {"length", 10}});
  ASSERT_TRUE(range.has_value());
  ASSERT_TRUE(range->is_binary());
  EXPECT_EQ(std::vector<std::uint8_t>(range->get_binary().begin(), range->get_binary().end()),
            (std::vector<std::uint8_t>{'F', 0x00, 0xff}));
}

TEST_F(SourcesCommandsTest, OpenSourceIgnoresThePageAndReturnsNull) {
  const std::string path = (app_.docs() / "r.pdf").string();
  for (const Json& args :
       {Json{{"path", path}}, Json{{"path", path}, {"page", 5}}, Json{{"path", path}, {"page", nullptr}}}) {
    SCOPED_TRACE(to_json_text(args));
    auto reply = call("open_source", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->is_null());
  }
  EXPECT_EQ(app_.opener.opened(), std::vector<std::string>(3, fs::canonical(path).string()));
}

TEST_F(SourcesCommandsTest, MalformedArgumentsAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    Json args;
  };
  // A page must still parse although opening ignores it: 1.5 and 2^64-1 are refused, while the
  // null page above is accepted.
  const Case cases[] = {
      {"open_source", Json::object()},
      {"open_source", Json{{"path", "/x"}, {"page", 1.5}}},
      {"open_source", Json{{"path", "/x"}, {"page", 18446744073709551615ull}}},
      {"open_source", Json{{"path", 3}}},
      {"read_pdf_bytes", Json::object()},
      {"read_pdf_bytes", Json("x.pdf")},
      {"read_pdf_size", Json::object()},
      {"read_pdf_range", Json{{"path", "/x.pdf"}, {"offset", 0}}},
      {"read_pdf_range", Json{{"path", "/x.pdf"}, {"offset", -1}, {"length", 4}}},
      {"read_pdf_range", Json{{"path", "/x.pdf"}, {"offset", 0}, {"length", 1.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.args));
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.has_value());
    // ArgError shows that reading the record failed, not the access to the path.
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  EXPECT_TRUE(app_.opener.opened().empty());
}

TEST(SourcesCommandsWiringTest, AProcessWithoutAnOpenerRefusesToOpen) {
  EXPECT_EQ(unavailable_opener().open_path("/tmp").error().kind(), ErrorKind::io);
}

}  // namespace
}  // namespace tovik
