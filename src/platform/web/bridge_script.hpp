// The page half of the bridge: the script each host puts into its page before the front end runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

enum class BridgeTransport {
  webkit,  // a WebKit script message handler "tovik"; the answer comes by deliverReply
  http,    // POST /__tovik/invoke and an event stream at /__tovik/events (the loopback test server)
};

// Defines window.__TOVIK_IPC__ {invoke, transformCallback, unregisterCallback, deliverBatch, deliverBytes,
// deliverReply}
// and routes the page's alert and confirm to the host's dialogs. `invoke_key` must be hex digits.
std::string bridge_page_script(std::string_view invoke_key, BridgeTransport transport);

// The plain string a call is refused with, unsent, when it carries a Uint8Array at payload.args.bytes (an
// export's content) that the bridge cannot stream to the host: only the window's web-process extension
// can, and it may refuse (no room, a stall). The front end then sends small exports as a list of numbers.
inline constexpr std::string_view kBytesNotStreamedText = "the export bytes could not be streamed";

// The JavaScript that hands a batch of events to the page whose id is `page` (other pages ignore it):
// deliverBatch([[event, payload, handlers], ...], page).
std::string bridge_delivery_script(std::string_view batch_json, std::string_view page);

// The JavaScript that settles the call numbered `call` of the page whose id is `page` with the reply
// envelope `reply_text` (reply_envelope.hpp): deliverReply(call, text, page). The window answers every
// call it accepted this way, so no JavaScript value of the message outlives its handler.
std::string bridge_reply_script(std::uint64_t call, std::string_view reply_text, std::string_view page);

// The JavaScript that tells the page to fetch the pushed byte result `id` from `path` instead (the
// window could not stream it): deliverBytes(id, path).
std::string bridge_bytes_fallback_script(std::string_view id, std::string_view path);

}  // namespace tovik
