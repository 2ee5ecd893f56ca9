// @vitest-environment jsdom
// SettingsStore and the ordered settings edit queue against a fake back end that merges patches.
import { waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { FakeBridge } from "../testing/fake_bridge";
import { useModelLists } from "./model_lists";
import { setStoreNotifier, type StoreNotice } from "./notify";
import {
  applySettingsEdit,
  holdSettingsEdit,
  providerWhoseListChanges,
  removeApiKey,
  removeApiKeyWithNotice,
  saveApiKey,
  saveApiKeyWithNotice,
  settingsEditsSettled,
  useSettingsStore,
} from "./settings";

// A back end that merges patches into a settings record; the test can hold the next update until it
// lets it go, so edits could finish out of order if nothing ordered them.
class SettingsBackEnd {
  settings: Record<string, unknown> = { ui: { theme: "light" }, rag: { top_k: 8 }, quick_ask_hotkey: "A" };
  keys: Record<string, boolean> = { openai: false };
  private held: Promise<void> | null = null;
  failUpdate = false;
  failGet = false;
  bridge = new FakeBridge();
  constructor() {
    this.bridge.answer = async (cmd, payload) => {
      const args = (payload as { args?: Record<string, unknown> }).args ?? {};
      if (cmd === "update_settings") {
        const held = this.held;
        this.held = null;
        await held;
        if (this.failUpdate) throw { kind: "config", message: "config error: invalid settings patch: bad" };
        this.settings = merge(this.settings, args.patch as Record<string, unknown>);
        return null;
      }
      if (cmd === "get_settings") {
        if (this.failGet) throw { kind: "io", message: "io: gone" };
        return { settings: structuredClone(this.settings), keys_present: { ...this.keys } };
      }
      if (cmd === "set_api_key") {
        if (args.key === "") throw { kind: "other", message: "api key must not be empty" };
        this.keys[args.provider as string] = true;
        return null;
      }
      if (cmd === "delete_api_key") {
        this.keys[args.provider as string] = false;
        return null;
      }
      throw new Error("unexpected " + cmd);
    };
  }
  /** Holds the next update until the returned function is called. */
  holdNextUpdate(): () => void {
    let release!: () => void;
    this.held = new Promise((done) => (release = done));
    return release;
  }
}

function merge(base: Record<string, unknown>, patch: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(patch)) {
    const b = out[k];
    out[k] =
      v && typeof v === "object" && !Array.isArray(v) && b && typeof b === "object"
        ? merge(b as Record<string, unknown>, v as Record<string, unknown>)
        : v;
  }
  return out;
}

let backEnd: SettingsBackEnd;
const updates = () => backEnd.bridge.invocations.filter((i) => i.cmd === "update_settings").length;
beforeEach(() => {
  backEnd = new SettingsBackEnd();
  setBridgeForTests(backEnd.bridge);
  useSettingsStore.setState({ loaded: false, settings: null, keysPresent: {} });
  document.documentElement.classList.remove("dark");
});
afterEach(() => setBridgeForTests(null));

describe("SettingsStore", () => {
  it("setLoaded stores settings and keys and applies the theme; applyTheme changes only the theme", () => {
    useSettingsStore.getState().setLoaded({ settings: { ui: { theme: "dark" }, x: 1 }, keys_present: { openai: true } });
    const s = useSettingsStore.getState();
    expect(s.loaded).toBe(true);
    expect(s.keysPresent).toEqual({ openai: true });
    expect(document.documentElement.classList.contains("dark")).toBe(true);

    s.applyTheme("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(useSettingsStore.getState().settings).toEqual({ ui: { theme: "light" }, x: 1 });
    expect(backEnd.bridge.invocations).toEqual([]);
  });
});

describe("the settings edit queue", () => {
  it("applies quick edits in order, so the earlier edit's reload never overwrites the later edit", async () => {
    await useSettingsStore.getState().reload();
    // The first edit's update is held; unordered, the second edit would go out meanwhile and the first
    // one's reload would land after it.
    const release = backEnd.holdNextUpdate();
    const first = applySettingsEdit("quick_ask_hotkey", "B");
    const second = applySettingsEdit("quick_ask_hotkey", "C");
    await waitFor(() => expect(updates()).toBeGreaterThan(0));
    // Every step the second edit could take on its own is taken before a task of the event loop.
    await new Promise((done) => setTimeout(done, 0));
    expect(updates()).toBe(1);
    release();
    await Promise.all([first, second]);
    expect(backEnd.settings.quick_ask_hotkey).toBe("C");
    expect(useSettingsStore.getState().settings?.quick_ask_hotkey).toBe("C");
    const order = backEnd.bridge.invocations.map((i) => i.cmd);
    expect(order).toEqual(["get_settings", "update_settings", "get_settings", "update_settings", "get_settings"]);
  });

  it("settles only after held edits are sent and every queued edit is stored", async () => {
    await useSettingsStore.getState().reload();
    const releaseUpdate = backEnd.holdNextUpdate();
    const release = holdSettingsEdit();
    let settled = false;
    const waiting = settingsEditsSettled().then(() => (settled = true));
    await new Promise((done) => setTimeout(done, 5));
    expect(settled).toBe(false);
    // The held field sends its edit and lets go; settling waits for that edit to be stored too.
    void applySettingsEdit("quick_ask_hotkey", "Z");
    release();
    release(); // a second release changes nothing
    await waitFor(() => expect(updates()).toBeGreaterThan(0));
    await new Promise((done) => setTimeout(done, 5));
    expect(settled).toBe(false);
    releaseUpdate();
    await waiting;
    expect(backEnd.settings.quick_ask_hotkey).toBe("Z");
    expect(useSettingsStore.getState().settings?.quick_ask_hotkey).toBe("Z");
    await settingsEditsSettled(); // nothing held: settles at once
  });

  it("a refused edit rejects with the back end's error, keeps the store, and does not block later edits", async () => {
    await useSettingsStore.getState().reload();
    backEnd.failUpdate = true;
    await expect(applySettingsEdit("rag.top_k", -1)).rejects.toMatchObject({ kind: "config" });
    expect(useSettingsStore.getState().settings?.rag).toEqual({ top_k: 8 });
    backEnd.failUpdate = false;
    await applySettingsEdit("rag.top_k", 12);
    expect(useSettingsStore.getState().settings?.rag).toEqual({ top_k: 12 });
  });

  it("saving and removing a key reloads, so the key's presence shows at once", async () => {
    await useSettingsStore.getState().reload();
    await saveApiKey("openai", "sk-1");
    expect(useSettingsStore.getState().keysPresent.openai).toBe(true);
    await removeApiKey("openai");
    expect(useSettingsStore.getState().keysPresent.openai).toBe(false);
  });

  it("a refused key rejects; a failed reload after a stored key does not", async () => {
    await expect(saveApiKey("openai", "")).rejects.toMatchObject({ message: "api key must not be empty" });
    backEnd.failGet = true;
    await expect(saveApiKey("openai", "sk-2")).resolves.toBeUndefined();
    expect(backEnd.keys.openai).toBe(true);
  });

  it("the noticed forms say how a key change went, and only a stored key gives true", async () => {
    const notices: StoreNotice[] = [];
    setStoreNotifier((n) => notices.push(n));
    try {
      expect(await saveApiKeyWithNotice("openai", "")).toBe(false);
      expect(await saveApiKeyWithNotice("openai", "sk-4")).toBe(true);
      await removeApiKeyWithNotice("openai");
    } finally {
      setStoreNotifier(null);
    }
    expect(notices).toEqual([
      { variant: "error", title: "Save failed", description: "api key must not be empty" },
      { variant: "success", title: "API key saved" },
      { variant: "info", title: "API key removed" },
    ]);
    expect(backEnd.keys.openai).toBe(false);
  });
});

describe("provider changes and the model lists", () => {
  it.each([
    { path: "providers.openai_compat.base_url", want: "openai_compat" },
    { path: "providers.ollama.base_url", want: "ollama" },
    { path: "providers.openai.chat_model", want: null },
    { path: "providers.openai.embed_model", want: null },
    { path: "rag.top_k", want: null },
  ])("$path → $want", ({ path, want }) => {
    expect(providerWhoseListChanges(path)).toBe(want);
  });

  it("a saved address or key forgets that provider's lists", async () => {
    const entry = { loading: false, error: "provider 'openai_compat' is not configured", models: [], fetchedAt: 0 };
    useModelLists.setState({ entries: { "openai_compat:chat": entry, "openai:chat": entry } });
    await applySettingsEdit("providers.openai_compat.base_url", "http://127.0.0.1:9/v1");
    expect(Object.keys(useModelLists.getState().entries)).toEqual(["openai:chat"]);
    await saveApiKey("openai", "sk-3");
    expect(useModelLists.getState().entries).toEqual({});
  });
});
