// The update commands in a build packaged without endpoints or key, as the program ships.
#include "commands/updater.hpp"

#include <gtest/gtest.h>

#include "support/harness/command_harness.hpp"
#include "updater/packaged_config.hpp"

namespace tovik {
namespace {

// Runs the check and the install and compares how each answers when there is nowhere to fetch an
// update from. The check succeeds and carries the problem in its error field, while the install
// fails with an AppError holding the same text. SetUp skips the test if endpoints are packaged,
// since the expected texts depend on having none.
class UpdaterCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the commands are registered, and the test body then does
    // not run.
    if (!packaged_updater_config().endpoints.empty()) GTEST_SKIP() << "this build has update endpoints";
    register_updater_commands(h_.registry);
  }
  CommandReply call(std::string_view name) { return h_.call(name, nullptr); }

  CommandHarness h_;
};

TEST_F(UpdaterCommandsTest, ShippedBuildReportsTheUpdaterUnavailable) {
  auto checked = call("check_for_updates");
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(to_json_text(*checked), R"({"available":false,"current_version":"0.1.0","new_version":null,)"
                                    R"("notes":null,"error":"updater unavailable: Updater does not have any )"
                                    R"(endpoints set."})");

  auto installed = call("install_update");
  ASSERT_FALSE(installed.has_value());
  ASSERT_TRUE(std::holds_alternative<AppError>(installed.error()));
  EXPECT_EQ(
      app_error_to_json(std::get<AppError>(installed.error())),
      Json::parse(
          R"({"kind":"other","message":"updater unavailable: Updater does not have any endpoints set."})"));
}

}  // namespace
}  // namespace tovik
