// AppState lives in its header; this file holds the refusing Opener used where none is wired.
#include "commands/app_state.hpp"

namespace tovik {
namespace {

// Immutable; share freely.
class UnavailableOpener final : public Opener {
 public:
  Status open_url(std::string_view) override { return refuse(); }
  Status open_path(const std::filesystem::path&) override { return refuse(); }

 private:
  static Status refuse() { return fail(AppError::io("opening files is not available in this process")); }
};

// Immutable; share freely.
class UnavailableFolderWatch final : public FolderWatchFactory {
 public:
  Result<std::unique_ptr<FolderWatch>> create() override {
    return fail(AppError::other("folder watching is not available in this process"));
  }
};

}  // namespace

FolderWatchFactory& unavailable_folder_watch() {
  static UnavailableFolderWatch factory;
  return factory;
}

Opener& unavailable_opener() {
  static UnavailableOpener opener;
  return opener;
}

}  // namespace tovik
