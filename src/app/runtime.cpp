// Building a runtime: setup first, then the registry and the pool that serve the commands.
#include "app/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/command_wiring.hpp"

namespace tovik {
namespace {

// Commands block on files, databases and the network, so the pool is wider than the core count on
// small machines.
std::size_t pool_size() {
  return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

}  // namespace

std::expected<std::unique_ptr<AppRuntime>, std::string> AppRuntime::start(PlatformParts parts,
                                                                          const SetupEnv& env) {
  auto state = setup_app(env, parts.hotkey);
  if (!state) return std::unexpected(std::move(state).error());
  return std::unique_ptr<AppRuntime>(new AppRuntime(std::move(*state), parts));
}

AppRuntime::AppRuntime(AppState state, PlatformParts parts)
    : state_(std::move(state)),
      services_{parts.events, parts.secrets, parts.hotkey, jobs_, nullptr, parts.opener, parts.folder_watch},
      pool_(pool_size()),
      dispatcher_(registry_, CommandContext{state_, services_}, pool_) {
  register_all_commands(registry_);
}

AppRuntime::~AppRuntime() {
  // Watchers start background jobs, so they are stopped before the jobs are waited for.
  for (const std::string& id : state_.watchers->keys()) (void)state_.watchers->remove(id);
  wait_idle();
}

void AppRuntime::wait_idle() {
  // A background job may still be answering when the last call finishes, and a finishing job may
  // not queue calls, so one pass of each is enough.
  pool_.wait_idle();
  jobs_.wait_all();
  pool_.wait_idle();
}

int report_setup_failure(std::string_view message) {
  std::fprintf(stderr, "Failed to setup app: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  return 1;
}

}  // namespace tovik
