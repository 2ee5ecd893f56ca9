// AppState lives in its header; this file holds the refusing Opener used where none is wired.
#include "app/app_state.hpp"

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

}  // namespace

Opener& unavailable_opener() {
  static UnavailableOpener opener;
  return opener;
}

}  // namespace tovik
