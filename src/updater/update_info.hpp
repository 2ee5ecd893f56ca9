// UpdateInfo: the answer of an update check as the front end receives it.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace tovik {

// A value type.
struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::optional<std::string> new_version;
  std::optional<std::string> notes;
  std::optional<std::string> error;
};

// {"available", "current_version", "new_version", "notes", "error"}, in that order; absent values are null.
Json update_info_to_json(const UpdateInfo& info);

}  // namespace tovik
