// Every call builds a fresh updater and checks again: nothing is kept between calls, so an install takes
// whatever the service offers at that moment.
#include "updater/update_service.hpp"

namespace tovik {

// Both operations start alike, building an updater and asking it for a newer version, and differ
// in how they end. The check turns a failure into the error text of an answer that still carries
// the current version; the install stops at the first failure and goes on to download only when a
// manifest came back.
UpdateInfo check_for_updates(const UpdaterPackageConfig& config, std::string_view current_version,
                             HttpLimits limits) {
  UpdateInfo info;
  info.current_version = std::string(current_version);
  auto updater = Updater::build(config, current_version, limits);
  if (!updater) {
    info.error = "updater unavailable: " + app_error_fmt(updater.error());
    return info;
  }
  auto update = updater->check();
  if (!update) {
    info.error = app_error_fmt(update.error());
    return info;
  }
  // The check worked but found nothing newer: available stays false and error stays unset, which
  // sets this answer apart from a failed check.
  if (!*update) return info;
  info.available = true;
  info.new_version = (*update)->version;
  info.notes = (*update)->notes;
  return info;
}

Status install_update(const UpdaterPackageConfig& config, std::string_view current_version,
                      const InstallTarget& target, HttpLimits limits) {
  auto updater = Updater::build(config, current_version, limits);
  if (!updater) return fail(AppError::other("updater unavailable: " + app_error_fmt(updater.error())));
  auto update = updater->check();
  if (!update) return fail(AppError::other("update check: " + app_error_fmt(update.error())));
  if (!*update) return fail(AppError::other("no update available"));
  if (auto installed = updater->download_and_install(**update, target); !installed) {
    return fail(AppError::other("install: " + app_error_fmt(installed.error())));
  }
  return {};
}

}  // namespace tovik
