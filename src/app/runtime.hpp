// AppRuntime: everything one process needs to serve commands (shared state, platform services, the
// command registry, the command pool and the dispatcher), built the same way by the window host and the
// headless host.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "commands/app_state.hpp"
#include "commands/registry.hpp"
#include "core/pool.hpp"
#include "core/task_group.hpp"

namespace tovik {

// The platform implementations a host picked; each must outlive the runtime.
struct PlatformParts {
  EventSink& events;
  SecretStore& secrets;
  HotkeyGrabber& hotkey;
  Opener& opener = unavailable_opener();
  FolderWatchFactory& folder_watch = unavailable_folder_watch();
};

// Owns the pieces in an order that lets the destructor finish queued calls first and background jobs
// next, before the state they use goes away. Thread-safe after start(): dispatch from any thread.
class AppRuntime {
 public:
  // Runs setup and registers every command group. The error is the setup error's text.
  static std::expected<std::unique_ptr<AppRuntime>, std::string> start(
      PlatformParts parts, const SetupEnv& env = SetupEnv::from_process());
  ~AppRuntime();
  AppRuntime(const AppRuntime&) = delete;
  AppRuntime& operator=(const AppRuntime&) = delete;

  Dispatcher& dispatcher() { return dispatcher_; }
  AppState& state() { return state_; }
  AppServices& services() { return services_; }
  const CommandRegistry& registry() const { return registry_; }

  // Blocks until no command call is queued or running and every background job has ended.
  void wait_idle();

 private:
  AppRuntime(AppState state, PlatformParts parts);

  AppState state_;
  TaskGroup jobs_;
  AppServices services_;
  CommandRegistry registry_;
  ThreadPool pool_;
  Dispatcher dispatcher_;
};

// Prints "Failed to setup app: {message}" on standard error; returns the exit status to end with.
int report_setup_failure(std::string_view message);

}  // namespace tovik
