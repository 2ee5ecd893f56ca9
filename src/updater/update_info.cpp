// UpdateInfo's JSON form.
#include "updater/update_info.hpp"

namespace tovik {
namespace {

// Builds the answer key by key, passing each optional text through one helper, so an unset value
// becomes null while a set but empty one stays a string.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json update_info_to_json(const UpdateInfo& info) {
  Json out = Json::object();
  out["available"] = info.available;
  out["current_version"] = info.current_version;
  out["new_version"] = optional_text(info.new_version);
  out["notes"] = optional_text(info.notes);
  out["error"] = optional_text(info.error);
  return out;
}

}  // namespace tovik
