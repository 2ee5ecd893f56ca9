// EventSink: how the back end sends named events to the front end ("chat:token", "indexing:progress").
#pragma once

#include <string_view>

#include "core/json.hpp"

namespace tovik {

// Thread-safe: jobs on any thread emit; the host delivers events in the order they were emitted.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace tovik
