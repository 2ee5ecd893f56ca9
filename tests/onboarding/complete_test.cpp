// Completing onboarding: the settings file, the shared record, the telemetry event, and the failure path.
#include "onboarding/complete.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "core/fs.hpp"
#include "settings/file.hpp"
#include "support/temporaries.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class CompleteOnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovik-onboarding-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    telemetry_ = std::make_unique<Telemetry>(dir_ / "telemetry.jsonl", true);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> telemetry_kinds() {
    std::vector<std::string> kinds;
    auto events = telemetry_->recent_events(100);
    EXPECT_TRUE(events.has_value());
    if (events) {
      for (const Event& event : *events) kinds.push_back(event.kind);
    }
    return kinds;
  }

  fs::path config() const { return dir_ / "config"; }

  fs::path dir_;
  SharedSettings shared_{Settings{}};
  std::unique_ptr<Telemetry> telemetry_;
};

TEST_F(CompleteOnboardingTest, WritesBothProvidersAndOnboardedToConfigJson) {
  struct Case {
    std::string chat, embed;
  };
  // The service saves the names as given; the command has refused unknown ones while reading its
  // arguments.
  const Case cases[] = {
      {"anthropic", "ollama"}, {"openai_compat", "openai_compat"}, {"no-such-provider", "é"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    ASSERT_TRUE(complete_onboarding(shared_, config(), *telemetry_, c.chat, c.embed).has_value());
    auto text = read_file_text(config() / "config.json");
    ASSERT_TRUE(text.has_value());
    auto saved = parse_settings(*text);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->active_chat_provider, c.chat);
    EXPECT_EQ(saved->active_embed_provider, c.embed);
    EXPECT_TRUE(saved->onboarded);
    const Settings now = shared_.snapshot();
    EXPECT_EQ(settings_to_json(now), settings_to_json(*saved));
  }
  EXPECT_TRUE(temporary_files(config()).empty());
}

TEST_F(CompleteOnboardingTest, KeepsTheRestOfTheSettings) {
  Settings before;
  before.rag.top_k = 13;
  before.ui.theme = UiTheme::dark;
  shared_.replace(before);
  ASSERT_TRUE(complete_onboarding(shared_, config(), *telemetry_, "gemini", "gemini").has_value());
  const Settings after = shared_.snapshot();
  EXPECT_EQ(after.rag.top_k, 13u);
  EXPECT_EQ(after.ui.theme, UiTheme::dark);
}

TEST_F(CompleteOnboardingTest, RecordsOnboardedOnlyWhileTelemetryIsOn) {
  ASSERT_TRUE(complete_onboarding(shared_, config(), *telemetry_, "openai", "openai").has_value());
  EXPECT_EQ(telemetry_kinds(), std::vector<std::string>{"onboarded"});
  telemetry_->set_enabled(false);
  ASSERT_TRUE(complete_onboarding(shared_, config(), *telemetry_, "openai", "openai").has_value());
  EXPECT_EQ(telemetry_kinds(), std::vector<std::string>{"onboarded"});
}

TEST_F(CompleteOnboardingTest, FailedSaveChangesNothingAndRecordsNothing) {
  // A file where the configuration folder should be: the save cannot create "config.json" below it.
  const fs::path blocked = dir_ / "not-a-folder";
  ASSERT_TRUE(write_atomic(blocked, "x").has_value());
  auto done = complete_onboarding(shared_, blocked, *telemetry_, "anthropic", "ollama");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ErrorKind::io);
  const Settings now = shared_.snapshot();
  EXPECT_FALSE(now.onboarded);
  EXPECT_EQ(now.active_chat_provider, Settings{}.active_chat_provider);
  EXPECT_TRUE(telemetry_kinds().empty());
}

TEST_F(CompleteOnboardingTest, WaitsForAWriterThatHoldsTheWriterLock) {
  // Another writer (a settings update) is between its copy and its replacement: completion must not take
  // its own copy until that writer has swapped its record in, or one of the two changes would be lost.
  std::unique_lock other_writer(shared_.writer_lock());
  std::thread completing(
      [&] { EXPECT_TRUE(complete_onboarding(shared_, config(), *telemetry_, "ollama", "ollama")); });
  Settings patched = shared_.snapshot();
  patched.ui.theme = UiTheme::dark;
  shared_.replace(patched);
  other_writer.unlock();
  completing.join();
  const Settings now = shared_.snapshot();
  EXPECT_EQ(now.ui.theme, UiTheme::dark);
  EXPECT_EQ(now.active_chat_provider, "ollama");
  EXPECT_TRUE(now.onboarded);
}

}  // namespace
}  // namespace tovik
