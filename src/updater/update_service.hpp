// The two update operations the commands offer: a check that reports every problem inside its answer,
// and an install that fails with a message naming the step that failed.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/http.hpp"
#include "updater/packaged_config.hpp"
#include "updater/update_info.hpp"
#include "updater/updater.hpp"

namespace tovik {

// Never fails: "updater unavailable: {}" when no updater can be built, the updater's bare text when the
// check fails.
UpdateInfo check_for_updates(const UpdaterPackageConfig& config, std::string_view current_version,
                             HttpLimits limits = kUpdaterLimits);
// Errors, all kind other: "updater unavailable: {}", "update check: {}", "no update available",
// "install: {}". On success the program has been replaced and, outside tests, restarted.
Status install_update(const UpdaterPackageConfig& config, std::string_view current_version,
                      const InstallTarget& target, HttpLimits limits = kUpdaterLimits);

}  // namespace tovik
