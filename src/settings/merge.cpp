// The deep merge of a patch into a JSON value.
#include "settings/merge.hpp"

#include <utility>

namespace tovik {

void merge_json(Json& target, Json patch) {
  if (target.is_object() && patch.is_object()) {
    for (auto& [key, value] : patch.items()) {
      auto it = target.find(key);
      if (it == target.end()) {
        target[key] = std::move(value);
      } else {
        merge_json(*it, std::move(value));
      }
    }
    return;
  }
  target = std::move(patch);
}

}  // namespace tovik
