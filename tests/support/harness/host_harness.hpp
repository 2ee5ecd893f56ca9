// The set-up the host contract suites share: a home folder for veldaquist-host with the settings written
// below its XDG_CONFIG_HOME, the host started over it, calls with an argument record, a workspace made
// through the host, and snapshots of files on disk.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "settings/record.hpp"
#include "support/host_process.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {

// Not thread-safe; one owner (the test). A fixture declares it before the host process, so the host
// has ended before its folder goes.
class HostHome {
 public:
  // A fresh temporary folder, removed with this object.
  HostHome();
  // A folder the caller owns (such as a DocumentFolder's root); it must outlive this object.
  explicit HostHome(std::filesystem::path root);
  HostHome(const HostHome&) = delete;
  HostHome& operator=(const HostHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The host's configuration folder: "<root>/xdg/tovik".
  std::filesystem::path config() const;
  // A folder for documents: "<root>/docs".
  std::filesystem::path docs() const;
  // Writes `text` to the file `relative` below docs(), making the folders it needs.
  void write_doc(std::string_view relative, std::string_view text) const;
  // Creates config() and saves `settings` there.
  ::testing::AssertionResult write_settings(const Settings& settings) const;
  // Starts `program` (the built veldaquist-host) with HOME at root() and XDG_CONFIG_HOME below it;
  // null when it cannot start.
  std::unique_ptr<HostProcess> start(const std::string& program) const;
  // write_settings, then start; null (with the failure reported) when either fails.
  std::unique_ptr<HostProcess> start(const std::string& program, const Settings& settings) const;

 private:
  std::optional<testing_support::TempFolder> owned_;
  std::filesystem::path root_;
};

// host.call(cmd, {"args": args}): the payload shape of the commands that take an argument record.
Json call_with_args(HostProcess& host, std::string_view cmd, Json args);

struct HostWorkspace {
  std::string id;
  std::filesystem::path data_dir;
};

// create_workspace `name` over the folder `docs`, with the other members of `options` (such as
// "retrieval_mode" or "embedding_provider") added to the record. A refusal fails with the reply.
::testing::AssertionResult create_host_workspace(HostProcess& host, std::string_view name,
                                                 const std::filesystem::path& docs, const Json& options,
                                                 HostWorkspace& out);
// index_workspace for `id`; a refusal fails with the reply.
::testing::AssertionResult index_host_workspace(HostProcess& host, std::string_view id);

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

enum class FolderEntries { files, files_and_folders };
// Every regular file below `root` by its path relative to `root`, with its bytes; with
// files_and_folders also every folder, as "name/" with no bytes. Empty when `root` cannot be read.
std::map<std::string, std::string> files_below(const std::filesystem::path& root,
                                               FolderEntries entries = FolderEntries::files);

}  // namespace tovik
