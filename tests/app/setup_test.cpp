// Setup on real folders: the first start, a start with telemetry on, the fatal cases with their exact
// texts, and the hotkey step.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fs.hpp"
#include "settings/file.hpp"
#include "support/fake_hotkey.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

// Runs setup_app against temporary folders and inspects what it leaves behind: the returned state
// or error text, the files on disk, the hotkeys asked of a fake grabber, and the captured log.
// Tests that need earlier state write it under the tovik subfolder first, because setup derives
// its config folder from the given environment. The last test also forks processes and kills them
// in the middle of a save, to produce real leftovers for the next start to clear.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The result only borrows the path's characters, so the path must outlive its use. A temporary
// passed inside the setup_app call is fine, as it lives to the end of that full expression. With
// HOME null, the XDG value is the sole source of the folder.
SetupEnv env_for(const std::filesystem::path& xdg) {
  return SetupEnv{xdg.c_str(), nullptr};
}

TEST(SetupTest, ConfigFolderComesFromXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;  // empty: the config error
  };
  // An empty or relative XDG value is treated as unset, so HOME decides. For example,
  // "relative/cfg" with /home/u gives /home/u/.config/tovik. An empty HOME is no better than a
  // missing one, which leaves the last two rows with the error.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/tovik"},
      {nullptr, "/home/u", "/home/u/.config/tovik"},
      {"", "/home/u", "/home/u/.config/tovik"},
      {"relative/cfg", "/home/u", "/home/u/.config/tovik"},
      {"/x/cfg", nullptr, "/x/cfg/tovik"},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    auto dir = resolve_config_dir(SetupEnv{c.xdg, c.home});
    if (c.want.empty()) {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(app_error_fmt(dir.error()), "config error: could not resolve config directory");
    } else {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(*dir, std::filesystem::path(c.want));
    }
  }
  // The same failure through setup_app arrives as finished text, not as an AppError that still has
  // to be formatted.
  FakeHotkeyGrabber hotkey;
  auto state = setup_app(SetupEnv{nullptr, nullptr}, hotkey);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "config error: could not resolve config directory");
}

TEST(SetupTest, FirstStartCreatesTheFilesButNoTelemetryLog) {
  TempFolder dir;
  FakeHotkeyGrabber hotkey;
  auto state = setup_app(env_for(dir.path()), hotkey);
  ASSERT_TRUE(state.has_value()) << state.error();
  const auto config = dir.path() / "tovik";
  EXPECT_EQ(state->config_dir, config);
  EXPECT_TRUE(std::filesystem::is_regular_file(config / "config.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(config / "workspaces.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(config / "workspaces"));
  EXPECT_FALSE(std::filesystem::exists(config / "telemetry.jsonl"));
  ASSERT_TRUE(state->settings && state->workspaces && state->telemetry);
  ASSERT_TRUE(state->job_tokens && state->request_tokens && state->watchers);
  EXPECT_EQ(state->job_tokens->size() + state->request_tokens->size() + state->watchers->size(), 0u);
  EXPECT_FALSE(state->telemetry->is_enabled());
  // The log's path is already set although telemetry is off and the file does not exist.
  EXPECT_EQ(state->telemetry->path(), config / "telemetry.jsonl");
  EXPECT_EQ(hotkey.requested(), std::vector<std::string>{"CmdOrCtrl+Shift+Space"});
}

TEST(SetupTest, EveryStartWithTelemetryOnRecordsAppStart) {
  TempFolder dir;
  Settings settings = settings_default();
  settings.telemetry_enabled = true;
  // Saved to the folder that setup will resolve from env_for, so both starts read this setting.
  ASSERT_TRUE(save_settings(settings, dir.path() / "tovik"));
  FakeHotkeyGrabber hotkey;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    auto state = setup_app(env_for(dir.path()), hotkey);
    ASSERT_TRUE(state.has_value()) << state.error();
    // The limit of 10 is above the two events expected, so it cannot hide a surplus one. The
    // second start must see two events, which shows that the log is appended to and not replaced.
    auto events = state->telemetry->recent_events(10);
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), static_cast<std::size_t>(start));
    EXPECT_EQ(events->back().kind, "app_start");
    EXPECT_FALSE(events->back().data.has_value());
  }
}

TEST(SetupTest, ConfigThatIsNotUtf8EndsSetupAndStaysUntouched) {
  TempFolder dir;
  const auto config = dir.path() / "tovik";
  std::filesystem::create_directories(config);
  // The byte 0xff cannot occur in valid UTF-8. The closing brace is not a hex digit, so it ends
  // the escape and stays a character of its own.
  const std::string bytes = "{\"telemetry_enabled\": \xff}";
  std::ofstream(config / "config.json", std::ios::binary) << bytes;
  FakeHotkeyGrabber hotkey;
  auto state = setup_app(env_for(dir.path()), hotkey);
  ASSERT_FALSE(state.has_value());
  EXPECT_TRUE(state.error().starts_with("io: ")) << state.error();
  EXPECT_EQ(slurp(config / "config.json"), bytes);
  // Settings are read before the database is created and before the hotkey is requested, so a
  // failure here must leave no trace of either step.
  EXPECT_FALSE(std::filesystem::exists(config / "workspaces.sqlite")) << "later steps do not run";
  EXPECT_TRUE(hotkey.requested().empty());
}

TEST(SetupTest, UncreatableConfigFolderGivesTheSystemMessageAlone) {
  TempFolder dir;
  // The stream is a temporary, closed at the end of this statement, so the file exists before
  // setup runs. The config folder would then be blocker/tovik, below a regular file, which the
  // system refuses as not a directory.
  std::ofstream(dir.path() / "blocker") << "a file where a folder should be";
  FakeHotkeyGrabber hotkey;
  auto state = setup_app(env_for(dir.path() / "blocker"), hotkey);
  ASSERT_FALSE(state.has_value());
  EXPECT_FALSE(state.error().starts_with("io: ")) << state.error();
  EXPECT_EQ(state.error(), std::make_error_code(std::errc::not_a_directory).message());
}

TEST(SetupTest, HotkeyStepOnlyLogsItsFailure) {
  struct Case {
    std::string accelerator;
    bool refuse;
    std::vector<std::string> requested;
    bool warned;
  };
  // An empty accelerator means no hotkey: nothing is requested and nothing is logged. A refused
  // one is still requested once, and setup succeeds with a warning.
  const Case cases[] = {
      {"Ctrl+Alt+K", false, {"Ctrl+Alt+K"}, false},
      {"", false, {}, false},
      {"Nonsense+", true, {"Nonsense+"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accelerator);
    TempFolder dir;
    Settings settings = settings_default();
    settings.quick_ask_hotkey = c.accelerator;
    ASSERT_TRUE(save_settings(settings, dir.path() / "tovik"));
    FakeHotkeyGrabber hotkey;
    if (c.refuse) hotkey.fail_with(AppError::other("unknown key"));
    ::testing::internal::CaptureStdout();
    auto state = setup_app(env_for(dir.path()), hotkey);
    // Capturing ends before the first assertion, so an early return from the test cannot leave
    // stdout redirected.
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(hotkey.requested(), c.requested);
    const bool warned = logged.find("global shortcut registration failed") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << logged;
    if (c.warned) {
      EXPECT_NE(logged.find("tovik_lib::shortcut"), std::string::npos) << logged;
      EXPECT_NE(logged.find("hotkey=Nonsense+"), std::string::npos) << logged;
      EXPECT_NE(logged.find("error=unknown key"), std::string::npos) << logged;
    }
  }
}

// Saves killed midway leave their temporaries in the folders they write; once those are older than a
// save can take, the next start removes them, and the files they were saving stay whole.
TEST(SetupTest, AStartRemovesTheTemporariesOfSavesThatWereKilled) {
  namespace fs = std::filesystem;
  TempFolder dir;
  const fs::path config = dir.path() / "tovik";
  // One target sits just below the config folder and the other several levels down, so the cleanup
  // has to reach both depths.
  const std::vector<fs::path> targets{config / "slide_themes" / "theme.json",
                                      config / "workspaces" / "w" / "slides" / "history" / "deck" / "1.json"};
  // One mebibyte makes each save last long enough for a kill to land inside it.
  const std::string saved(1 << 20, 'x');
  for (const fs::path& target : targets) {
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(write_atomic(target, saved).has_value());
    for (int kill = 0; kill < 15; ++kill) {
      // The child saves in an endless loop and never returns into the test framework; only the
      // parent's SIGKILL ends it. That signal cannot be caught, so no cleanup code runs and a
      // half-written temporary stays behind.
      const pid_t child = ::fork();
      if (child == 0) {
        for (;;) (void)write_atomic(target, saved);
      }
      // The delay grows from 5 to 47 milliseconds over the 15 rounds, so the kills strike at
      // different points of the save loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * kill));
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  // Time passes: what the kills left is now older than any save takes.
  std::size_t left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(config)) {
    if (!is_write_temporary_name(entry.path().filename().native())) continue;
    ++left;
    // Backdates by the stale age plus one minute, which puts the file clearly past the limit.
    // Without this the leftovers would be fresh and could pass for saves still in progress.
    const auto then = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() - kStaleTemporaryAge - std::chrono::minutes(1)).time_since_epoch());
    const struct timespec times[2] = {{then.count(), 0}, {then.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
  }
  // With no leftovers the checks below would pass without testing anything.
  ASSERT_GT(left, 0u) << "no kill landed during a save";

  FakeHotkeyGrabber hotkey;
  ASSERT_TRUE(setup_app(env_for(dir.path()), hotkey).has_value());
  // Looks for the bare .tmp ending and not the name predicate used above, so a leftover that the
  // predicate does not recognise would still show up.
  for (const auto& entry : fs::recursive_directory_iterator(config)) {
    EXPECT_FALSE(entry.path().filename().native().ends_with(".tmp")) << entry.path();
  }
  // Neither the kills nor the cleanup may damage the real file. Comparing inside EXPECT_TRUE keeps
  // a megabyte of text out of a failure message.
  for (const fs::path& target : targets) EXPECT_TRUE(slurp(target) == saved) << target;
}

}  // namespace
}  // namespace tovik
