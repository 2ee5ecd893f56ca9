// SettingsStore: the settings record and the stored-key map as last read with get_settings, shared by
// every view. Edits go through one ordered queue (update, then reload), so a later edit is never
// overwritten by the reload of an earlier one.
import { create } from "zustand";
import { errorText } from "../api/errors";
import { settingsApi } from "../api/settings";
import type { SettingsView } from "../api/types";
import { patchFromPath } from "../lib/settings_paths";
import { applyThemeClass, type ThemeName } from "../shell/theme";
import { useModelLists } from "./model_lists";
import { notify } from "./notify";

export { patchFromPath, valueAtPath } from "../lib/settings_paths";

export interface ProviderSettings {
  base_url?: string;
  chat_model?: string;
  embed_model?: string;
}

export interface SlideSettings {
  default_theme_id: string;
  default_aspect_ratio: string;
  default_slide_count: number;
  default_density: string;
  default_include_diagrams: boolean;
  default_include_image_suggestions: boolean;
  default_audience: string;
  pptx_export_path: string;
  keep_history_versions: number;
}

/** The back end's settings record as the front end reads it (unknown extra fields pass through). */
export interface AppSettings {
  version?: number;
  active_chat_provider?: string;
  active_embed_provider?: string;
  providers?: Record<string, ProviderSettings | undefined>;
  rag?: {
    top_k?: number;
    chunk_size_chars?: number;
    chunk_overlap_pct?: number;
    max_context_chars?: number;
    full_context_max_chars?: number;
    hybrid_enabled?: boolean;
    hybrid_pool?: number;
    rrf_k?: number;
  };
  ui?: { theme?: ThemeName };
  onboarded?: boolean;
  watcher?: { enabled?: boolean; auto_reindex?: boolean };
  updater?: { check_on_startup?: boolean; endpoint?: string };
  telemetry_enabled?: boolean;
  quick_ask_hotkey?: string;
  slides?: Partial<SlideSettings>;
  [field: string]: unknown;
}

export interface SettingsState {
  /** False until the settings have been loaded once. */
  loaded: boolean;
  settings: AppSettings | null;
  /** Provider id → whether its API key is stored. */
  keysPresent: Record<string, boolean>;
  /** Stores a get_settings result and applies its theme. */
  setLoaded: (view: SettingsView) => void;
  /** Applies a theme at once and writes it into the stored settings (saving is the caller's business). */
  applyTheme: (theme: ThemeName) => void;
  /** Reads get_settings again and stores it; rejects with the command's error. */
  reload: () => Promise<void>;
}

export const useSettingsStore = create<SettingsState>((set, get) => ({
  loaded: false,
  settings: null,
  keysPresent: {},
  setLoaded: (view) => {
    const settings = (view.settings ?? {}) as AppSettings;
    applyThemeClass(settings.ui?.theme ?? "system");
    set({ settings, keysPresent: { ...(view.keys_present ?? {}) }, loaded: true });
  },
  applyTheme: (theme) => {
    applyThemeClass(theme);
    const current = get().settings;
    if (current) set({ settings: { ...current, ui: { ...(current.ui ?? {}), theme } } });
  },
  reload: async () => {
    const view = await settingsApi.get();
    get().setLoaded(view);
  },
}));

let queueTail: Promise<unknown> = Promise.resolve();

/** Runs `step` after every step queued before it has finished (whether it failed or not). */
export function enqueueSettingsStep<T>(step: () => Promise<T>): Promise<T> {
  const run = queueTail.then(step, step);
  queueTail = run.catch(() => undefined);
  return run;
}

// Fields that will send an edit shortly (a model field commits a moment after it loses focus) hold the
// settling of the queue until they have sent it or let it go.
let held = 0;
let heldWaiters: (() => void)[] = [];

/** Marks an edit about to be sent; call the returned function once it is queued (or dropped). */
export function holdSettingsEdit(): () => void {
  held++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    held--;
    if (held === 0) {
      const waiting = heldWaiters;
      heldWaiters = [];
      waiting.forEach((wake) => wake());
    }
  };
}

/** Resolves once every edit sent or held so far has been stored or refused. */
export async function settingsEditsSettled(): Promise<void> {
  while (held > 0) await new Promise<void>((wake) => heldWaiters.push(wake));
  await enqueueSettingsStep(async () => undefined);
}

/**
 * One settings edit: update_settings with the patch of `path`, then get_settings into the store, in
 * order behind every earlier edit. Rejects with the failing command's error; the store then keeps what
 * it had.
 */
export function applySettingsEdit(path: string, value: unknown): Promise<void> {
  return enqueueSettingsStep(async () => {
    await settingsApi.update(patchFromPath(path, value));
    const provider = providerWhoseListChanges(path);
    if (provider) useModelLists.getState().forget(provider);
    await useSettingsStore.getState().reload();
  });
}

/** The provider whose model lists a settings path can change ("providers.x.base_url"); not its model ids. */
export function providerWhoseListChanges(path: string): string | null {
  const match = /^providers\.([^.]+)\.(.+)$/.exec(path);
  if (!match || match[2] === "chat_model" || match[2] === "embed_model") return null;
  return match[1];
}

// After a key change the settings are read again so the key's presence shows everywhere at once; the key
// change itself has succeeded by then, so a failed reload is not reported as a failed save.
async function reloadQuietly(): Promise<void> {
  await useSettingsStore
    .getState()
    .reload()
    .catch(() => undefined);
}

/** Stores an API key (in the edit queue), then reloads the settings; rejects when the key is refused. */
export function saveApiKey(provider: string, key: string): Promise<void> {
  return enqueueSettingsStep(async () => {
    await settingsApi.setApiKey(provider, key);
    useModelLists.getState().forget(provider);
    await reloadQuietly();
  });
}

/** Removes an API key (in the edit queue), then reloads the settings. */
export function removeApiKey(provider: string): Promise<void> {
  return enqueueSettingsStep(async () => {
    await settingsApi.deleteApiKey(provider);
    useModelLists.getState().forget(provider);
    await reloadQuietly();
  });
}

/** Stores a typed API key and says whether it was saved; false when it was refused. */
export async function saveApiKeyWithNotice(provider: string, key: string): Promise<boolean> {
  try {
    await saveApiKey(provider, key);
    notify({ variant: "success", title: "API key saved" });
    return true;
  } catch (err) {
    notify({ variant: "error", title: "Save failed", description: errorText(err) });
    return false;
  }
}

/** Removes an API key and says whether it was removed. */
export async function removeApiKeyWithNotice(provider: string): Promise<void> {
  try {
    await removeApiKey(provider);
    notify({ variant: "info", title: "API key removed" });
  } catch (err) {
    notify({ variant: "error", title: "Delete failed", description: errorText(err) });
  }
}
