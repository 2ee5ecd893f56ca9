// The in-process command set-up: folder, registry, settings, calls and seeded workspaces.
#include "support/harness/command_harness.hpp"

#include <map>
#include <utility>

#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"
#include "workspace/registry.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {

namespace fs = std::filesystem;

// The "args: " prefix tells a rejected argument from an application error, so a test can match on
// the text alone.
std::string command_error_text(const CommandReply& reply) {
  if (reply) return "<ok>";
  if (auto* app = std::get_if<AppError>(&reply.error())) return app_error_fmt(*app);
  return "args: " + std::get<ArgError>(reply.error()).message;
}

// A platform part that is left null falls back to the harness's own fake or, for the folder watch,
// to the unavailable one. The list is positional and must follow the order of the services.
CommandHarness::CommandHarness(const HarnessPlatform& platform)
    : services{events,
               secrets,
               platform.hotkey ? *platform.hotkey : hotkey,
               jobs,
               nullptr,
               opener,
               platform.folder_watch ? *platform.folder_watch : unavailable_folder_watch()} {
  std::error_code ec;
  fs::create_directories(temp.path() / "docs", ec);
  // canonical needs an existing folder, so it runs after the creation, and its error code also
  // reveals a folder that could not be made. seed() builds its file paths on this resolved form.
  docs_ = fs::canonical(temp.path() / "docs", ec);
  if (ec) ADD_FAILURE() << "docs folder: " << ec.message();
  state.config_dir = temp.path() / "config";
  fs::create_directories(state.config_dir, ec);
  auto registry_opened = open_workspace_registry(state.config_dir);
  if (!registry_opened) {
    ADD_FAILURE() << app_error_fmt(registry_opened.error());
    return;
  }
  state.workspaces = *registry_opened;
}

Settings CommandHarness::openai_compat_settings(const std::string& base_url) {
  Settings settings;
  settings.active_chat_provider = "openai_compat";
  settings.providers.openai_compat.base_url = base_url;
  settings.providers.openai_compat.chat_model = "chat-m";
  return settings;
}

void CommandHarness::use_settings(const Settings& settings) {
  // A new object replaces the old one, so code still holding the earlier pointer keeps seeing the
  // earlier settings.
  state.settings = std::make_shared<SharedSettings>(settings);
}

CommandReply CommandHarness::call(std::string_view name, const Json& arg) {
  const RegisteredCommand* command = registry.find(name);
  // EXPECT_NE records the failure but does not stop the test, so the null check below is still
  // needed.
  EXPECT_NE(command, nullptr) << name;
  if (!command) return std::unexpected(CommandFailure(AppError::other("not registered")));
  CommandContext ctx{state, services};
  return command->handler(ctx, arg);
}

Workspace CommandHarness::add_workspace(const NewWorkspace& how, const std::filesystem::path& folder) {
  // Failures here are reported to the test and return a default Workspace; seeded_workspace
  // recognises it by its empty id.
  if (!state.workspaces) {
    ADD_FAILURE() << "no workspace registry";
    return {};
  }
  auto created = create_workspace_record(
      *state.workspaces, how.name,
      {WorkspaceSource{SourceKind::folder, (folder.empty() ? docs_ : folder).string(), {}}}, how.mode,
      how.embedding_provider, how.embedding_model, how.embedding_dim);
  if (!created) {
    ADD_FAILURE() << app_error_fmt(created.error());
    return {};
  }
  return *created;
}

::testing::AssertionResult CommandHarness::seed(const Workspace& workspace,
                                                const std::vector<SeedChunk>& chunks) {
  auto store = open_index_db(workspace.data_dir);
  if (!store) return ::testing::AssertionFailure() << app_error_fmt(store.error());
  // The map sorts by path, so `order` separately keeps the order of first appearance. Chunks of
  // files b, a, b give b two rows and a one, stored as b, then a.
  std::map<std::string, std::vector<ChunkRow>> by_file;
  std::vector<std::string> order;
  for (const SeedChunk& c : chunks) {
    const std::string path = (docs_ / c.file).string();
    // This test must come before the next line, where operator[] creates the key.
    if (!by_file.contains(path)) order.push_back(path);
    by_file[path].push_back(ChunkRow{path, "h", c.index, c.page, c.text, c.vector});
  }
  for (const std::string& path : order) {
    const std::vector<ChunkRow>& rows = by_file[path];
    // The record repeats the "h" given to each row and takes its chunk count from the rows, so
    // file and chunks agree.
    const FileRecord file{path, "h", 1, 1, 1, static_cast<std::int64_t>(rows.size()), FileStatus::indexed,
                          {}};
    // Stops at the first file that fails; files stored before it remain in the index.
    if (auto stored = replace_file_chunks(*store, file, rows); !stored) {
      return ::testing::AssertionFailure() << path << ": " << app_error_fmt(stored.error());
    }
  }
  return ::testing::AssertionSuccess();
}

Workspace CommandHarness::seeded_workspace(const NewWorkspace& how, const std::vector<SeedChunk>& chunks) {
  Workspace workspace = add_workspace(how);
  if (workspace.id.empty()) return workspace;
  // On failure this prints the message from seed() and goes on, so the workspace is returned even
  // if seeding was incomplete.
  EXPECT_TRUE(seed(workspace, chunks));
  return workspace;
}

}  // namespace tovik
