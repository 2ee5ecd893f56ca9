// The shell's start-up calls: settings (then onboarding and the silent update check), then the workspace
// list. Answers that arrive after the shell went away are dropped.
import { errorText } from "../api/errors";
import { settingsApi } from "../api/settings";
import { updaterApi } from "../api/updater";
import { workspacesApi } from "../api/workspaces";
import type { Toast } from "../components/toast";
import { useSettingsStore } from "../stores/settings";
import { useWorkspacesStore } from "../stores/workspaces";

export interface StartupHooks {
  /** False once the shell has been unmounted. */
  alive: () => boolean;
  push: (toast: Omit<Toast, "id">) => string;
  openOnboarding: () => void;
  /** Shows the settings view at its Updates card. */
  openUpdates: () => void;
  /** Told the failure text when the settings could not be loaded. */
  settingsFailed: (message: string) => void;
}

/** Loads the settings into the store; opens onboarding and starts the update check as they ask. */
export async function loadStartupSettings(hooks: StartupHooks): Promise<boolean> {
  try {
    const view = await settingsApi.get();
    if (!hooks.alive()) return false;
    useSettingsStore.getState().setLoaded(view);
    console.info("veldaquist: settings loaded");
    const settings = useSettingsStore.getState().settings;
    if (settings?.onboarded === false) hooks.openOnboarding();
    if (settings?.updater?.check_on_startup === true) {
      updaterApi.check().then(
        (check) => {
          if (!hooks.alive() || !check.available || !check.new_version) return;
          hooks.push({
            variant: "info",
            title: "Update available: v" + check.new_version,
            description: "Open Settings → Updates to install.",
            action: { label: "Open Updates", run: hooks.openUpdates },
          });
        },
        () => undefined,
      );
    }
    return true;
  } catch (err) {
    if (!hooks.alive()) return false;
    const message = errorText(err);
    console.info("veldaquist: settings failed: " + message);
    hooks.push({ variant: "error", title: "Failed to load settings", description: message });
    hooks.settingsFailed(message);
    return false;
  }
}

export async function loadStartupWorkspaces(hooks: StartupHooks): Promise<void> {
  try {
    const list = await workspacesApi.list();
    if (hooks.alive()) useWorkspacesStore.getState().setWorkspaces(list);
  } catch (err) {
    if (hooks.alive()) hooks.push({ variant: "error", title: "Failed to load workspaces", description: errorText(err) });
  }
}

/** Settings first, then (whatever became of them) the workspace list. */
export async function runStartup(hooks: StartupHooks): Promise<void> {
  await loadStartupSettings(hooks);
  if (hooks.alive()) await loadStartupWorkspaces(hooks);
}
