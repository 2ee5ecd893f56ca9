// CommandHarness: the in-process set-up of the command suites: a workspace registry in a temporary
// folder, fake platform services, the job group, the AppState and a CommandRegistry to call through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "commands/registry.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/temp_folder.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// One chunk to store in a workspace's index.
struct SeedChunk {
  std::string file;  // relative to the docs folder
  std::int64_t index = 0;
  std::optional<std::int64_t> page;
  std::string text;
  std::vector<float> vector;
};

// How a test workspace is created; the defaults make a full-context workspace named "Docs".
struct NewWorkspace {
  RetrievalMode mode = RetrievalMode::full_context;
  std::string embedding_provider;
  std::string embedding_model;
  std::uint64_t embedding_dim = 0;
  std::string name = "Docs";
};

// Platform services a suite supplies in place of the harness's own; each must outlive the harness.
struct HarnessPlatform {
  HotkeyGrabber* hotkey = nullptr;             // the harness's FakeHotkeyGrabber when null
  FolderWatchFactory* folder_watch = nullptr;  // no folder watching when null
};

// The text of a failed reply ("<ok>" for a success): the AppError as the user reads it, or "args: "
// and the argument reader's message.
std::string command_error_text(const CommandReply& reply);

// Not thread-safe; one owner (the test). Members go in reverse order: the registry, the state, then
// the job group (joined), the fakes and last the folder. A fixture declares its fake servers before
// the harness, and in TearDown releases their held replies before jobs.wait_all(), so no job is left
// waiting on a server that is gone.
class CommandHarness {
 public:
  // Makes "docs" and "config" in a fresh temporary folder and opens the workspace registry there; a
  // failure is reported to the running test.
  explicit CommandHarness(const HarnessPlatform& platform = {});
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // "openai_compat" as the active chat provider at `base_url`, chat model "chat-m".
  static Settings openai_compat_settings(const std::string& base_url);
  void use_settings(const Settings& settings);

  const std::filesystem::path& root() const { return temp.path(); }
  // The folder source of the workspaces made here; canonical, as the registry stores it.
  const std::filesystem::path& docs() const { return docs_; }

  // Runs the handler registered as `name`; a name nobody registered fails the test.
  CommandReply call(std::string_view name, const Json& arg);

  // Creates a workspace over `folder` (docs() when empty). A failure is reported and answers an empty
  // record.
  Workspace add_workspace(const NewWorkspace& how = {}, const std::filesystem::path& folder = {});
  // Stores `chunks` in the workspace's index: per file (in first-seen order) one indexed file record
  // with hash "h" and the file's chunks.
  ::testing::AssertionResult seed(const Workspace& workspace, const std::vector<SeedChunk>& chunks);
  // add_workspace, then seed (a failure of either is reported).
  Workspace seeded_workspace(const NewWorkspace& how, const std::vector<SeedChunk>& chunks);

  testing_support::TempFolder temp;
  FakeEventSink events;
  FakeSecretStore secrets;
  FakeHotkeyGrabber hotkey;
  FakeOpener opener;
  TaskGroup jobs;
  AppState state;
  AppServices services;
  CommandRegistry registry;

 private:
  std::filesystem::path docs_;
};

}  // namespace tovik
