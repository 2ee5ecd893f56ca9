// The source-access commands through their registered handlers: argument records, the byte result of
// read_pdf_bytes, and the opener reached through the platform services.
#include "commands/sources.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fake_event_sink.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class SourcesCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovik-src-cmd-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "docs");
    std::ofstream(dir_ / "docs" / "r.pdf", std::ios::binary) << std::string("%PDF\x00\xff", 6);
    state_.config_dir = dir_ / "config";
    auto registry = open_workspace_registry(state_.config_dir);
    ASSERT_TRUE(registry.has_value());
    state_.workspaces = *registry;
    auto ws = create_workspace_record(*state_.workspaces, "D",
                                      {WorkspaceSource{SourceKind::folder, (dir_ / "docs").string(), {}}},
                                      RetrievalMode::full_context, "", "", 0);
    ASSERT_TRUE(ws.has_value());
    register_sources_commands(registry_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandReply call(std::string_view name, const Json& arg) {
    const RegisteredCommand* command = registry_.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return std::unexpected(CommandFailure(AppError::other("not registered")));
    CommandContext ctx{state_, services_};
    return command->handler(ctx, arg);
  }

  fs::path dir_;
  AppState state_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  FakeHotkeyGrabber hotkey_;
  FakeOpener opener_;
  TaskGroup jobs_;
  AppServices services_{events_, secrets_, hotkey_, jobs_, nullptr, opener_};
  CommandRegistry registry_;
};

TEST_F(SourcesCommandsTest, ReadPdfBytesAnswersTheBytesAsBinary) {
  auto reply = call("read_pdf_bytes", Json{{"path", (dir_ / "docs" / "r.pdf").string()}});
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->is_binary());
  const std::vector<std::uint8_t> got(reply->get_binary().begin(), reply->get_binary().end());
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'%', 'P', 'D', 'F', 0x00, 0xff}));
}

TEST_F(SourcesCommandsTest, OpenSourceIgnoresThePageAndReturnsNull) {
  const std::string path = (dir_ / "docs" / "r.pdf").string();
  for (const Json& args :
       {Json{{"path", path}}, Json{{"path", path}, {"page", 5}}, Json{{"path", path}, {"page", nullptr}}}) {
    SCOPED_TRACE(to_json_text(args));
    auto reply = call("open_source", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->is_null());
  }
  EXPECT_EQ(opener_.opened(), std::vector<std::string>(3, fs::canonical(path).string()));
}

TEST_F(SourcesCommandsTest, MalformedArgumentsAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"open_source", Json::object()},
      {"open_source", Json{{"path", "/x"}, {"page", 1.5}}},
      {"open_source", Json{{"path", "/x"}, {"page", 18446744073709551615ull}}},
      {"open_source", Json{{"path", 3}}},
      {"read_pdf_bytes", Json::object()},
      {"read_pdf_bytes", Json("x.pdf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.args));
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  EXPECT_TRUE(opener_.opened().empty());
}

TEST(SourcesCommandsWiringTest, AProcessWithoutAnOpenerRefusesToOpen) {
  EXPECT_EQ(unavailable_opener().open_path("/tmp").error().kind(), ErrorKind::io);
}

}  // namespace
}  // namespace tovik
