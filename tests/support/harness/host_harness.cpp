// The host suites' shared set-up: home folder, settings file, start, argument-record calls, workspaces.
#include "support/harness/host_harness.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/file.hpp"

namespace tovik {

namespace fs = std::filesystem;

// owned_ is declared before root_, so the temporary folder exists when its path is copied.
// Destroying owned_ removes the folder.
HostHome::HostHome() : owned_(std::in_place), root_(owned_->path()) {}

// owned_ stays empty here, so this object's end leaves the folder where it is.
HostHome::HostHome(fs::path root) : root_(std::move(root)) {}

// start() passes the parent, "<root>/xdg", as XDG_CONFIG_HOME; the two paths must change together,
// or settings saved here are not where the started host is pointed.
fs::path HostHome::config() const {
  return root_ / "xdg" / "tovik";
}

fs::path HostHome::docs() const {
  return root_ / "docs";
}

void HostHome::write_doc(std::string_view relative, std::string_view text) const {
  const fs::path path = docs() / relative;
  std::error_code ec;
  // `relative` may name subfolders: "a/b.txt" needs docs()/a before the stream can create the
  // file.
  fs::create_directories(path.parent_path(), ec);
  // Binary mode keeps the bytes and line ends as given.
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

::testing::AssertionResult HostHome::write_settings(const Settings& settings) const {
  // A folder that is already there sets no error, so a test can save settings again over the same
  // home.
  std::error_code ec;
  fs::create_directories(config(), ec);
  if (ec) return ::testing::AssertionFailure() << config() << ": " << ec.message();
  auto saved = save_settings(settings, config());
  if (!saved) return ::testing::AssertionFailure() << app_error_fmt(saved.error());
  return ::testing::AssertionSuccess();
}

std::unique_ptr<HostProcess> HostHome::start(const std::string& program) const {
  return HostProcess::start(program,
                            {"XDG_CONFIG_HOME=" + (root_ / "xdg").string(), "HOME=" + root_.string()});
}

std::unique_ptr<HostProcess> HostHome::start(const std::string& program, const Settings& settings) const {
  // The settings have to be on disk before the process exists. An assertion result cannot be
  // returned through the pointer, so its message is reported here and the caller sees null.
  const ::testing::AssertionResult written = write_settings(settings);
  if (!written) {
    ADD_FAILURE() << written.message();
    return nullptr;
  }
  return start(program);
}

Json call_with_args(HostProcess& host, std::string_view cmd, Json args) {
  return host.call(cmd, Json{{"args", std::move(args)}});
}

::testing::AssertionResult create_host_workspace(HostProcess& host, std::string_view name,
                                                 const fs::path& docs, const Json& options,
                                                 HostWorkspace& out) {
  Json record = {{"name", std::string(name)},
                 {"sources", {Json{{"kind", "folder"}, {"path", docs.string()}}}}};
  // Copied last, so an option named "name" or "sources" replaces the member set above.
  for (const auto& [key, value] : options.items()) record[key] = value;
  Json created = call_with_args(host, "create_workspace", std::move(record));
  // Compared with true, so a reply that has no "ok" at all is a refusal too. `out` is written only
  // after this check and keeps its old values on a failure.
  if (created["ok"] != true) return ::testing::AssertionFailure() << to_json_text(created);
  out.id = created["result"]["workspace"]["id"].get<std::string>();
  out.data_dir = created["result"]["workspace"]["data_dir"].get<std::string>();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult index_host_workspace(HostProcess& host, std::string_view id) {
  Json indexed = call_with_args(host, "index_workspace", {{"id", std::string(id)}});
  if (indexed["ok"] != true) return ::testing::AssertionFailure() << to_json_text(indexed);
  return ::testing::AssertionSuccess();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // An unopened or empty file puts nothing into `out`; that sets its fail bit, but str() still
  // gives the empty string.
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::string> files_below(const fs::path& root, FolderEntries entries) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With the error code a root that cannot be opened gives the end iterator, so the loop does not
  // run.
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      // The slash keeps a folder "a" apart from a file "a" when two snapshots are compared.
      if (entries == FolderEntries::files_and_folders) out[name + "/"] = "";
    } else if (entry.is_regular_file() || entries == FolderEntries::files_and_folders) {
      // With files_and_folders this also takes entries that are neither, such as a dangling link,
      // which is listed with no bytes.
      out[name] = read_text(entry.path());
    }
  }
  return out;
}

}  // namespace tovik
