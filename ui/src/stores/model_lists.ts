// ModelListsStore: the window-wide cache of provider model lists for the settings view's model fields,
// keyed "{provider}:{kind}". The same provider's chat and embedding lists load separately; when two
// loads of one key overlap, the last to finish wins. A change of the provider's address or key forgets
// its lists, and loads started before that change are dropped when they finish (their answer, often
// "not configured", described the old settings).
import { create } from "zustand";
import { errorText } from "../api/errors";
import { settingsApi } from "../api/settings";
import { EMPTY_ENTRY, isFresh, modelListKey, type ModelKind, type ModelListEntry } from "../lib/model_list";

interface ModelListsState {
  entries: Record<string, ModelListEntry>;
  /** Loads the list of `provider` for the `kind` field. */
  load: (provider: string, kind: ModelKind) => Promise<void>;
  /** Loads unless the cached list is fresh. */
  ensure: (provider: string, kind: ModelKind) => Promise<void>;
  /** Drops the provider's lists after its settings changed. */
  forget: (provider: string) => void;
}

export const useModelLists = create<ModelListsState>((set, get) => {
  const update = (key: string, entry: ModelListEntry) =>
    set((state) => ({ entries: { ...state.entries, [key]: entry } }));
  // Bumped by forget(provider); a load finishing under another generation is stale.
  const generations = new Map<string, number>();
  const generation = (provider: string) => generations.get(provider) ?? 0;
  return {
    entries: {},
    load: async (provider, kind) => {
      const key = modelListKey(provider, kind);
      const started = generation(provider);
      const before = get().entries[key] ?? EMPTY_ENTRY;
      update(key, { loading: true, error: null, models: before.models, fetchedAt: before.fetchedAt });
      try {
        const models = await settingsApi.listProviderModels(provider);
        if (generation(provider) !== started) return;
        update(key, { loading: false, error: null, models: Array.isArray(models) ? models : [], fetchedAt: Date.now() });
      } catch (err) {
        if (generation(provider) !== started) return;
        const previous = get().entries[key] ?? before;
        update(key, { loading: false, error: errorText(err), models: previous.models, fetchedAt: previous.fetchedAt });
      }
    },
    forget: (provider) => {
      generations.set(provider, generation(provider) + 1);
      set((state) => {
        const entries = { ...state.entries };
        for (const kind of ["chat", "embed"] as const) delete entries[modelListKey(provider, kind)];
        return { entries };
      });
    },
    ensure: async (provider, kind) => {
      if (isFresh(get().entries[modelListKey(provider, kind)])) return;
      await get().load(provider, kind);
    },
  };
});
