// The host facilities the page may use, the invoke-key check and the page's listener table.
#include "platform/web/bridge.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/hex.hpp"
#include "core/uuid.hpp"
#include "platform/export_bytes.hpp"
#include "platform/save_grants.hpp"

namespace tovik {
namespace {

// Compares without an early exit so the time taken does not tell how much of a guess was right.
bool keys_equal(std::string_view a, std::string_view b) {
  // The loop indexes both views up to a.size(), so equal lengths are a precondition for it.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits survive the XOR and the OR never clears them, so diff ends at zero only when
  // every byte matched.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A payload that is no object, a missing key and a value of another type all give the empty
// string, so callers cannot tell them from a text that was sent empty.
std::string text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; 1 and "true" read as false.
bool bool_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Yields one filter per array element, even a malformed one, which gets an empty name or no
// extensions. For example {"name": "Text", "extensions": ["txt", 5]} becomes "Text" with just
// "txt".
std::vector<DialogFilter> filters_of(const Json& options) {
  std::vector<DialogFilter> out;
  if (!options.is_object()) return out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    DialogFilter filter;
    filter.name = text_member(item, "name");
    if (auto ext = item.find("extensions"); item.is_object() && ext != item.end() && ext->is_array()) {
      for (const Json& e : *ext) {
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// Returns a reference into `payload`, or to a shared empty object when there are no usable
// options, so the result must not outlive `payload`.
const Json& options_of(const Json& payload) {
  static const Json kEmpty = Json::object();
  if (!payload.is_object()) return kEmpty;
  auto it = payload.find("options");
  return it != payload.end() && it->is_object() ? *it : kEmpty;
}

// Event names the page may listen to: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name) {
  // The loop below would accept an empty name, as it has no character to reject.
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A non-negative integer (JSON text gives unsigned values, values built in code may be signed).
std::optional<std::uint64_t> id_of(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are taken first because one above the signed 64-bit maximum would not survive
  // the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const std::int64_t value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::string make_invoke_key() {
  std::array<std::uint8_t, 32> bytes{};
  fill_random_bytes(bytes);
  return hex_encode(bytes);
}

void answer_save_dialog(Dialogs& dialogs, const Json& payload, BridgeReply reply) {
  const Json& options = options_of(payload);
  SaveDialogOptions save;
  save.title = text_member(options, "title");
  save.default_path = text_member(options, "defaultPath");
  save.filters = filters_of(options);
  // The callback owns the reply and refers to neither `payload` nor `save`, so it does not depend
  // on this call's locals staying alive.
  dialogs.save(save, [reply = std::move(reply)](std::optional<std::string> path) {
    // The grant comes before the reply: the page may send its export as soon as it learns the
    // path, and that write needs the grant in place.
    if (path) save_dialog_grants().grant(*path);  // exports may write only where the user chose
    reply(true, path ? Json(*path) : Json());
  });
}

std::expected<Json, std::string> parse_call_text(std::string_view text) {
  return parse_json_strict(text, kMaxJsonDepth, call_byte_list());
}

std::string plugin_refused_text(std::string_view name) {
  return std::string(name) + " not allowed: the window does not grant this command";
}

Bridge::Bridge(std::string invoke_key, Dialogs& dialogs, Opener& opener)
    : invoke_key_(std::move(invoke_key)), dialogs_(dialogs), opener_(opener) {}

void Bridge::set_dispatch(CommandDispatch dispatch) {
  std::vector<std::pair<BridgeCall, BridgeReply>> held;
  {
    // Installing the back end and taking the held calls under one lock means a concurrent handle()
    // either queues its call in time for the swap or sees the new dispatch; no call is left
    // behind.
    std::lock_guard lock(mutex_);
    dispatch_ = dispatch;
    held.swap(held_);
  }
  // Runs without the lock, since a command that calls back into the bridge, for deliveries() say,
  // would deadlock on the non-recursive mutex.
  for (auto& [call, reply] : held) dispatch(std::move(call.cmd), std::move(call.payload), std::move(reply));
}

void Bridge::handle(BridgeCall call, BridgeReply reply) {
  // Comes before all else, so a call with a wrong key neither reaches a host facility nor takes a
  // place in the held queue.
  if (!keys_equal(call.key, invoke_key_)) {
    reply(false, Json(std::string(kInvalidInvokeKeyText)));
    return;
  }
  // These names are served even before set_dispatch, as they need just the dialogs, the opener and
  // the listener table. None of them is passed on to the back end.
  if (call.cmd.starts_with("plugin:")) {
    handle_plugin(std::move(call), std::move(reply));
    return;
  }
  CommandDispatch dispatch;
  {
    std::lock_guard lock(mutex_);
    if (!dispatch_) {
      // Setup has not finished: the call waits for it.
      held_.emplace_back(std::move(call), std::move(reply));
      return;
    }
    // Copied under the lock so that the command can run outside it.
    dispatch = dispatch_;
  }
  dispatch(std::move(call.cmd), std::move(call.payload), std::move(reply));
}

// `cmd` and `payload` refer into `call`, which ends with this function, so a dialog callback must
// capture what it needs by value. Each branch has to return after answering or handing over
// `reply`; falling through would reach the refusal at the end with a reply already used.
void Bridge::handle_plugin(BridgeCall call, BridgeReply reply) {
  const std::string& cmd = call.cmd;
  const Json& payload = call.payload;
  if (cmd == "plugin:event|listen") {
    std::string error;
    Json id = listen(call.client, payload, error);
    if (!error.empty()) return reply(false, Json(error));
    return reply(true, std::move(id));
  }
  if (cmd == "plugin:event|unlisten") {
    // Answered with success even when nothing was removed, so unlistening twice is harmless.
    unlisten(call.client, payload);
    return reply(true, Json());
  }
  if (cmd == "plugin:shell|open") {
    const std::string path = text_member(payload, "path");
    // Only web, mail and telephone addresses leave the program; files and other schemes never do.
    if (!is_external_link(path)) return reply(false, Json("Not allowed to open path " + path));
    auto opened = opener_.open_url(path);
    if (!opened) return reply(false, Json(app_error_fmt(opened.error())));
    return reply(true, Json());
  }
  if (cmd == "plugin:dialog|open") {
    const Json& options = options_of(payload);
    OpenDialogOptions open;
    open.title = text_member(options, "title");
    open.default_path = text_member(options, "defaultPath");
    open.directory = bool_member(options, "directory");
    open.multiple = bool_member(options, "multiple");
    open.filters = filters_of(options);
    const bool multiple = open.multiple;
    // No choice gives null. Otherwise the shape follows the request and not the count: one file
    // "/a.txt" is answered as ["/a.txt"] with `multiple` set and as "/a.txt" without it.
    dialogs_.open(open, [reply = std::move(reply), multiple](std::vector<std::string> paths) {
      if (paths.empty()) return reply(true, Json());
      if (multiple) return reply(true, Json(paths));
      reply(true, Json(paths.front()));
    });
    return;
  }
  if (cmd == "plugin:dialog|save") return answer_save_dialog(dialogs_, payload, std::move(reply));
  if (cmd == "plugin:dialog|confirm") {
    dialogs_.confirm(text_member(payload, "title"), text_member(payload, "message"),
                     [reply = std::move(reply)](bool yes) { reply(true, Json(yes)); });
    return;
  }
  if (cmd == "plugin:dialog|message") {
    dialogs_.message(text_member(payload, "title"), text_member(payload, "message"));
    return reply(true, Json());
  }
  reply(false, Json(plugin_refused_text(cmd)));
}

Json Bridge::listen(const std::string& client, const Json& payload, std::string& error) {
  const std::string event = text_member(payload, "event");
  // Both checks run before an id is drawn, so a refused request leaves the table and the counter
  // untouched.
  if (!valid_event_name(event)) {
    error = "invalid event name: " + event;
    return {};
  }
  const std::optional<std::uint64_t> handler = id_of(payload, "handler");
  if (!handler) {
    error = "invalid listener handler for event " + event;
    return {};
  }
  std::lock_guard lock(mutex_);
  // One counter serves all clients and ids are not reused, so the map's order by id is also the
  // order of listening. Handler numbers are chosen by each page and may repeat between clients.
  const std::uint64_t id = next_event_id_++;
  listeners_[id] = Listener{client, event, *handler};
  return Json(id);
}

void Bridge::unlisten(const std::string& client, const Json& payload) {
  const std::optional<std::uint64_t> id = id_of(payload, "eventId");
  if (!id) return;
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(*id);
  // A page can only remove its own listeners.
  if (it != listeners_.end() && it->second.client == client) listeners_.erase(it);
}

// Groups the event's listeners by client. With ids 1 (client A, handler 5), 2 (B, handler 1) and 3
// (A, handler 6), the result is A with [[5,1],[6,3]] and B with [[1,2]]; clients come in the order
// of their first listener.
std::vector<EventDelivery> Bridge::deliveries(std::string_view event) const {
  std::vector<EventDelivery> out;
  std::lock_guard lock(mutex_);
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    // Looked up afresh for each listener, because emplace_back may move the elements and leave an
    // older pointer dangling.
    EventDelivery* target = nullptr;
    for (EventDelivery& d : out) {
      if (d.client == listener.client) target = &d;
    }
    if (target == nullptr) target = &out.emplace_back(EventDelivery{listener.client, Json::array()});
    target->handlers.push_back(Json::array({listener.handler, id}));
  }
  return out;
}

void Bridge::forget_client(std::string_view client) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.client == client; });
}

}  // namespace tovik

namespace tovik {

// A `keep` that has no listeners empties the table. Held calls are not touched, whichever client
// sent them.
void Bridge::forget_clients_except(std::string_view keep) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.client != keep; });
}

}  // namespace tovik
