// The window is made first so its web process starts while setup runs, as the program does.
#include "support/harness/app_window_kit.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <utility>

namespace tovik {

AppWindowKit::AppWindowKit(const std::filesystem::path& root, const std::filesystem::path& web_extensions_dir,
                           const std::string& page_script, Dialogs& dialogs) {
  WindowHostOptions window;
  window.data_dir = root / "webview" / "data";
  window.cache_dir = root / "webview" / "cache";
  window.web_extensions_dir = web_extensions_dir;
  window.extra_page_script = page_script;
  const char* console = std::getenv("TOVIK_WEBVIEW_CONSOLE");
  // Only the first character is tested, so "10" also turns the console on; unset or "0" leaves it
  // off.
  window.console_to_stdout = console != nullptr && console[0] == '1';
  host_ = std::make_unique<WindowHost>(window, dialogs, opener_);
  // SetupEnv receives raw pointers, so both strings are named locals that live through the start
  // call.
  const std::string config_home = (root / "config").string();
  const std::string home = root.string();
  auto runtime = AppRuntime::start(PlatformParts{*host_, secrets_, hotkey_, opener_},
                                   SetupEnv{config_home.c_str(), home.c_str()});
  if (!runtime) {
    setup_error_ = std::move(runtime).error();
    return;
  }
  runtime_ = std::move(*runtime);
  runtime_->services().window = host_.get();
}

bool AppWindowKit::run_for(std::chrono::seconds limit) {
  bool timed_out = false;
  // The callback gets a pointer to a local. That holds because the timer never outlives this
  // function: it either fires and removes itself or is removed below.
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(limit.count()),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  host_->run();
  // A timer that fired is already gone, and removing its id again would make GLib complain.
  if (!timed_out) g_source_remove(timer);
  if (runtime_) runtime_->wait_idle();
  return timed_out;
}

}  // namespace tovik
