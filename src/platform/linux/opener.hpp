// LinuxOpener: the Opener on a Linux desktop, through GIO's default-handler lookup (no shell involved).
#pragma once

#include "platform/opener.hpp"

namespace tovik {

// Thread-safe: GIO's launch call may be made from any thread. The handlers come from the desktop's
// mimeapps.list and .desktop files under XDG_DATA_HOME / XDG_DATA_DIRS.
class LinuxOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;
};

}  // namespace tovik
