// The start-up steps in their fixed order; each runs only when the ones before it succeeded.
#include "app/setup.hpp"

#include <system_error>
#include <utility>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "settings/file.hpp"
#include "workspace/registry.hpp"

namespace tovik {

Result<std::filesystem::path> resolve_config_dir(const SetupEnv& env) {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (env.xdg_config_home && *env.xdg_config_home != '\0') {
    std::filesystem::path base(env.xdg_config_home);
    if (base.is_absolute()) return base / "tovik";
  }
  if (env.home && *env.home != '\0') return std::filesystem::path(env.home) / ".config" / "tovik";
  return fail(AppError::config("could not resolve config directory"));
}

std::expected<AppState, std::string> setup_app(const SetupEnv& env, HotkeyGrabber& hotkey) {
  auto config_dir = resolve_config_dir(env);
  if (!config_dir) return std::unexpected(app_error_fmt(config_dir.error()));

  std::error_code ec;
  std::filesystem::create_directories(*config_dir, ec);
  if (ec) return std::unexpected(ec.message());

  // Every durable file of the program is written inside the configuration folder, the deepest being a
  // deck's history snapshot at workspaces/<id>/slides/history/<deck>/; a crash during a save leaves its
  // temporary there, which nothing else would ever remove.
  constexpr int kDeepestWrittenFolder = 5;
  if (const std::size_t removed = remove_stale_temporaries(*config_dir, kDeepestWrittenFolder); removed > 0) {
    log_info("tovik_lib", "removed temporaries left by an interrupted save",
             {{"count", std::to_string(removed)}});
  }

  auto settings = load_settings(*config_dir);
  if (!settings) return std::unexpected(app_error_fmt(settings.error()));

  auto registry = open_workspace_registry(*config_dir);
  if (!registry) return std::unexpected(app_error_fmt(registry.error()));

  auto telemetry = std::make_shared<Telemetry>(*config_dir / "telemetry.jsonl", settings->telemetry_enabled);
  telemetry->record_event("app_start");

  const std::string accelerator = settings->quick_ask_hotkey;
  AppState state;
  state.config_dir = *config_dir;
  state.settings = std::make_shared<SharedSettings>(std::move(*settings));
  state.workspaces = std::move(*registry);
  state.job_tokens = std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  state.request_tokens = std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  state.watchers = std::make_shared<ConcurrentMap<std::shared_ptr<FolderWatcher>>>();
  state.telemetry = std::move(telemetry);

  // An empty accelerator means no hotkey at all; a refused one only costs the shortcut, so start-up
  // goes on.
  if (!accelerator.empty()) {
    if (auto set = hotkey.set_hotkey(accelerator); !set) {
      log_warn("tovik_lib::shortcut", "global shortcut registration failed",
               {{"hotkey", accelerator}, {"error", app_error_fmt(set.error())}});
    }
  }
  return state;
}

}  // namespace tovik
