// How an export's content crosses from the page: a list of byte values at `args.bytes` of the call's
// payload. Every host reads that list from the call's text straight into bytes (never one JSON value per
// byte) and stops storing at the cap, so a page cannot make the program hold more than the cap.
#pragma once

#include <cstddef>

#include "core/json.hpp"

namespace tovik {

// The largest export content, in bytes; exactly this many is allowed.
inline constexpr std::size_t kMaxExportBytes = 268'435'456;

// The byte list of a call read whole as {"cmd", "payload": {"args": {"bytes": [...]}}}, as the window, the
// loopback server and the JSON-lines host all receive it.
inline const JsonByteList& call_byte_list() {
  static const JsonByteList list{"/payload/args/bytes", kMaxExportBytes};
  return list;
}

}  // namespace tovik
