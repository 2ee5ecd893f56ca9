// Start-up of the desktop program, in order: logging and its first line, an update stopped midway
// brought back to one release (before the window loads its extension), the invoke key and the page's
// bridge, the front end's context on an 8 MiB thread, the window "main" (its web process starts loading
// at once), then the main loop, with setup on a thread of its own; no call from the page is delivered
// before setup has finished.
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "app/interrupted_update.hpp"
#include "app/logging.hpp"
#include "core/log.hpp"
#include "core/program_folders.hpp"

#ifdef TOVIK_WITH_WINDOW
#include <gtk/gtk.h>

#include "app/runtime.hpp"
#include "platform/host/gtk_dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "platform/linux/folder_watch_inotify.hpp"
#include "platform/linux/key_grabber.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/secret_store_libsecret.hpp"
#include "platform/web/asset_table.hpp"
#include "shortcut/quick_ask.hpp"
#endif

namespace tovik {
namespace {

#ifdef TOVIK_WITH_WINDOW
constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

// The embedded front end's table is read once on a thread with a large stack, as the front end's
// context has always been built; the main thread waits for it.
bool build_app_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      +[](void*) -> void* {
        const AssetTable& table = AssetTable::embedded();
        static int ok = 1;
        return table.lookup("/index.html") ? &ok : nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    std::exit(1);
  }
  void* result = nullptr;
  pthread_join(thread, &result);
  return result != nullptr;
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / "tovik";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / fallback_below_home / "tovik";
}

const char* env_or_empty(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// The window needs a display server: name the one that did not answer, or say that none was given.
void report_no_display() {
  const std::string x11 = env_or_empty("DISPLAY");
  const std::string wayland = env_or_empty("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    std::fputs(
        "Veldaquist: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set; start it in a "
        "desktop session (or under Xvfb)\n",
        stderr);
    return;
  }
  std::fprintf(stderr,
               "Veldaquist: cannot open the display (DISPLAY=%s WAYLAND_DISPLAY=%s): no display server "
               "answers there\n",
               x11.c_str(), wayland.c_str());
}

// API keys live in the Secret Service on the session bus; without a bus the window still works, but no
// key can be saved or read, so say so at once rather than at the first key.
void warn_without_session_bus() {
  if (env_or_empty("DBUS_SESSION_BUS_ADDRESS")[0] != '\0') return;
  const std::string runtime_dir = env_or_empty("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!runtime_dir.empty() && std::filesystem::is_socket(std::filesystem::path(runtime_dir) / "bus", ec))
    return;
  std::fputs(
      "Veldaquist: no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set): API keys can be neither "
      "saved nor read; start it in a desktop session with a Secret Service such as gnome-keyring\n",
      stderr);
}

int run_window(int argc, char** argv) {
  if (!build_app_context()) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    return 101;
  }
  // The compositing mode was both the slowest and the least steady start-up here; the user's own
  // setting wins.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    report_no_display();
    return 1;
  }
  warn_without_session_bus();

  GtkDialogs dialogs;
  LinuxOpener opener;
  LinuxFolderWatchFactory folder_watch;
  WindowHostOptions options;
  options.data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / "webview";
  options.cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / "webview";
  options.web_extensions_dir = folder_beside_program(kWebExtensionsFolderName);
  const char* console = std::getenv("TOVIK_WEBVIEW_CONSOLE");
  options.console_to_stdout = console != nullptr && console[0] == '1';
  WindowHost host(options, dialogs, opener);

  LinuxKeyGrabber grabber;
  QuickAskHotkey hotkey(grabber);
  hotkey.set_pressed_handler([&host] { on_quick_ask_hotkey(&host, host); });
  LinuxSecretStore secrets;

  // Setup (settings, the workspace registry, telemetry, the hotkey) runs on a thread of its own while
  // the main loop starts the page's web process and serves its first assets; the page's calls wait in
  // the bridge until the dispatcher is handed over. A failed setup ends the program as before.
  std::unique_ptr<AppRuntime> runtime;
  std::string setup_error;
  bool setup_failed = false;
  bool setup_handed_over = false;  // main thread only
  struct SetupDone {
    WindowHost* host;
    std::unique_ptr<AppRuntime>* runtime;
    std::string* error;
    bool* failed;
    bool* handed_over;
    std::expected<std::unique_ptr<AppRuntime>, std::string> result;
  };
  std::thread setup([&] {
    auto* done = new SetupDone{&host,
                               &runtime,
                               &setup_error,
                               &setup_failed,
                               &setup_handed_over,
                               AppRuntime::start(PlatformParts{host, secrets, hotkey, opener, folder_watch})};
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
          std::unique_ptr<SetupDone> done(static_cast<SetupDone*>(data));
          *done->handed_over = true;
          if (!done->result) {
            *done->error = std::move(done->result).error();
            *done->failed = true;
            if (gtk_main_level() > 0) gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
          *done->runtime = std::move(*done->result);
          (*done->runtime)->services().window = done->host;
          Dispatcher& dispatcher = (*done->runtime)->dispatcher();
          done->host->bridge().set_dispatch([&dispatcher](std::string name, Json payload, BridgeReply reply) {
            dispatch_or_reject(dispatcher, std::move(name), std::move(payload), std::move(reply));
          });
          return G_SOURCE_REMOVE;
        },
        done);
  });

  host.run();
  // A window closed while setup still runs: setup's last steps (the hotkey grab, the hand-over) need the
  // main loop, so it keeps turning until setup is done and can be joined.
  while (!setup_handed_over) g_main_context_iteration(nullptr, TRUE);
  setup.join();
  if (setup_failed) return report_setup_failure(setup_error);
  // Closing the window ends the program: running jobs, watchers and connections end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
#endif

}  // namespace

int run(int argc, char** argv) {
  install_logging();
  log_info("tovik_lib", "Veldaquist starting");
  if (auto program = running_program()) recover_interrupted_update_at_start(*program);
#ifdef TOVIK_WITH_WINDOW
  return run_window(argc, argv);
#else
  (void)argc;
  (void)argv;
  std::fputs("Veldaquist: this build has no window (TOVIK_BUILD_WINDOW=OFF); use veldaquist-host\n", stderr);
  return 1;
#endif
}

}  // namespace tovik
