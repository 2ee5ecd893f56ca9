// The real window over the embedded front end and the real command runtime over a throw-away
// configuration, with fakes for the secret store, the hotkey and the opener: the set-up the window
// harnesses share (the cited-PDF preview, the soak).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/runtime.hpp"
#include "platform/dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {

// Main thread only; GTK must be initialised. `dialogs` must outlive the kit. The page script runs in
// every document after the front end's own scripts; TOVIK_WEBVIEW_CONSOLE=1 prints the page's console.
class AppWindowKit {
 public:
  AppWindowKit(const std::filesystem::path& root, const std::filesystem::path& web_extensions_dir,
               const std::string& page_script, Dialogs& dialogs);
  AppWindowKit(const AppWindowKit&) = delete;
  AppWindowKit& operator=(const AppWindowKit&) = delete;

  WindowHost& host() { return *host_; }
  // Null when setup failed; setup_error() says why.
  AppRuntime* runtime() { return runtime_.get(); }
  const std::string& setup_error() const { return setup_error_; }
  // Runs the main loop until something quits it or `limit` passes, then waits for the commands still
  // running. True when the time limit ended the loop.
  bool run_for(std::chrono::seconds limit);

 private:
  FakeOpener opener_;
  FakeSecretStore secrets_;
  FakeHotkeyGrabber hotkey_;
  std::unique_ptr<WindowHost> host_;
  std::unique_ptr<AppRuntime> runtime_;  // goes first: it holds the host
  std::string setup_error_;
};

}  // namespace tovik
