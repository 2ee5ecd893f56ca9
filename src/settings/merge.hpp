// The deep merge that applies a settings patch to the record's JSON value.
#pragma once

#include "core/json.hpp"

namespace tovik {

// Objects merge member by member at every depth (a member the target lacks is added); every other
// patch value, null and arrays included, replaces what it meets. Cannot fail.
void merge_json(Json& target, Json patch);

}  // namespace tovik
