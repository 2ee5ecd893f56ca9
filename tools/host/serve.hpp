// ServeHost: veldaquist-host --serve 127.0.0.1:PORT. Serves the embedded front end over loopback HTTP with
// the window's headers, and carries the same bridge (invoke key, host facilities, listeners) so the front
// end can run in a browser against the real back end. Only browsers that opened an address the host
// issued get in.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "head_reader.hpp"
#include "platform/dialogs.hpp"
#include "platform/event_sink.hpp"
#include "platform/web/bridge.hpp"

namespace tovik {

// Thread-safe. Events emitted here go to `also` (the JSON-lines output) and to the pages listening.
class ServeHost final : public EventSink {
 public:
  // Binds `address` ("127.0.0.1:PORT"; port 0 picks a free one) and starts serving. Only loopback
  // addresses are accepted. `also` and `dialogs` (the page's dialogs; none: every dialog is cancelled)
  // must outlive the host. `heads` bounds how long and how large a request head may be.
  static std::expected<std::unique_ptr<ServeHost>, std::string> start(std::string_view address,
                                                                      EventSink& also,
                                                                      Dialogs* dialogs = nullptr,
                                                                      HeadLimits heads = {});
  ~ServeHost() override;
  ServeHost(const ServeHost&) = delete;
  ServeHost& operator=(const ServeHost&) = delete;

  int port() const;
  // A new address to open ("http://127.0.0.1:PORT/__tovik/open/TOKEN/"). Its token lets in the first
  // browser that loads it, which receives a session cookie; a path appended to it is where that browser
  // lands. Only the newest 16 unused addresses stay valid.
  std::string issue_open_url();
  // Installs the back end; page calls made before wait.
  void set_dispatch(CommandDispatch dispatch);
  void emit(std::string_view event, const Json& payload) override;
  // Stops accepting requests and ends the event streams; calls in flight are answered first.
  void stop();

 private:
  struct Impl;
  explicit ServeHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
