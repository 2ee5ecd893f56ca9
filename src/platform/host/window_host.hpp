// WindowHost: the desktop window "main" (GTK 3 + WebKitGTK 4.1) showing the embedded front end, with the
// page's command bridge, the ordered queue of replies and events, and the link and download rules.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/dialogs.hpp"
#include "platform/event_sink.hpp"
#include "platform/main_window.hpp"
#include "platform/opener.hpp"
#include "platform/web/bridge.hpp"

namespace tovik {

struct WindowHostOptions {
  std::filesystem::path data_dir;   // WebKit's storage (localStorage survives restarts here)
  std::filesystem::path cache_dir;  // WebKit's caches
  bool console_to_stdout = false;   // the page's console messages on standard output (tests, benchmarks)
  std::string extra_page_script;    // run in the page after it loads (benchmarks); empty for none
  // The folder of the web-process extension that streams byte results into the page; without it (empty,
  // or the extension missing) the page fetches byte results from the app's own scheme, far slower.
  std::filesystem::path web_extensions_dir;
};

// Main thread only for construction, run() and destruction; emit() and present() may be called from any
// thread and reach the window through the ordered queue. Dialogs and opener must outlive the host.
class WindowHost final : public EventSink, public MainWindow {
 public:
  // GTK must be initialised. Creates and shows the window and starts loading the front end, so the web
  // process starts while the caller finishes start-up.
  WindowHost(const WindowHostOptions& options, Dialogs& dialogs, Opener& opener);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Calls made by the page wait here until set_dispatch() installs the back end.
  Bridge& bridge();
  void emit(std::string_view event, const Json& payload) override;
  bool present() override;
  // Runs the main loop until the window is closed.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page's origin: every document, script and byte result of the front end is served under it.
inline constexpr std::string_view kAppOrigin = "tovik://localhost";

}  // namespace tovik
