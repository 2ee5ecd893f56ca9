// Bridge: the host half of the page's command bridge, shared by the window and the loopback test server.
// It checks the invoke key, serves the few host facilities the page may use ("plugin:dialog|…",
// "plugin:event|…", "plugin:shell|open"), refuses every other "plugin:" name, holds calls until the back
// end is ready, and keeps the page's event listeners.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"

namespace tovik {

// One call from a page.
struct BridgeCall {
  std::string client;  // the document that called: a random id its page script chose
  std::string key;     // the invoke key the page script carries
  std::string cmd;
  Json payload = Json::object();
};

// Answers a call once: ok with the result, or not ok with the failure ({kind, message} or a plain string).
using BridgeReply = std::function<void(bool ok, Json value)>;
// Runs a back-end command and answers it (an unknown name is answered "Command {} not found").
using CommandDispatch = std::function<void(std::string name, Json payload, BridgeReply reply)>;

// The listeners of one client that an event must reach: [[handler id, event id], ...] in listen order.
struct EventDelivery {
  std::string client;
  Json handlers = Json::array();
};

// Thread-safe. The Dialogs are used on the thread that calls handle() (the main thread in the window).
// `dialogs` and `opener` must outlive the bridge.
class Bridge {
 public:
  Bridge(std::string invoke_key, Dialogs& dialogs, Opener& opener);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const std::string& invoke_key() const { return invoke_key_; }
  // Installs the back end. Calls that arrived before run now, in arrival order.
  void set_dispatch(CommandDispatch dispatch);
  void handle(BridgeCall call, BridgeReply reply);
  std::vector<EventDelivery> deliveries(std::string_view event) const;
  // Drops every listener of a client (its page was reloaded or closed).
  void forget_client(std::string_view client);
  // Drops the listeners of every client but `keep` (a new document replaced the old ones).
  void forget_clients_except(std::string_view keep);

 private:
  struct Listener {
    std::string client;
    std::string event;
    std::uint64_t handler = 0;
  };
  void handle_plugin(BridgeCall call, BridgeReply reply);
  Json listen(const std::string& client, const Json& payload, std::string& error);
  void unlisten(const std::string& client, const Json& payload);

  const std::string invoke_key_;
  Dialogs& dialogs_;
  Opener& opener_;

  mutable std::mutex mutex_;
  CommandDispatch dispatch_;                              // guarded by mutex_
  std::vector<std::pair<BridgeCall, BridgeReply>> held_;  // guarded by mutex_
  std::map<std::uint64_t, Listener> listeners_;           // guarded by mutex_; by event id
  std::uint64_t next_event_id_ = 1;                       // guarded by mutex_
};

// Serves "plugin:dialog|save" {options: {title, defaultPath, filters}}: asks `dialogs` and answers the
// chosen path (null when cancelled). The chosen path is granted one export write (platform/save_grants.hpp).
void answer_save_dialog(Dialogs& dialogs, const Json& payload, BridgeReply reply);

// The text of a call as a host receives it, read strictly, with an export's byte list read straight into
// bytes up to its cap (platform/export_bytes.hpp).
std::expected<Json, std::string> parse_call_text(std::string_view text);

// A fresh invoke key: 32 random bytes from the system's random source, as 64 hex digits.
std::string make_invoke_key();

// The refusal texts the page receives as plain strings.
std::string plugin_refused_text(std::string_view name);
inline constexpr std::string_view kInvalidInvokeKeyText = "invalid invoke key";

}  // namespace tovik
