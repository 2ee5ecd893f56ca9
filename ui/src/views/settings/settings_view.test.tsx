// @vitest-environment jsdom
// The settings view's pickers, shortcut, telemetry clearing and update check against a fake back end.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { PROVIDERS } from "../../api/providers";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { useSettingsStore, type AppSettings } from "../../stores/settings";
import { FakeBridge } from "../../testing/fake_bridge";
import { keepSelectedTabInView, providerTabFor } from "./provider_cards";
import { SettingsView } from "./settings_view";

let bridge: FakeBridge;
let update: Record<string, unknown>;
let confirmAnswer: boolean;

const SETTINGS: AppSettings = {
  active_chat_provider: "openai",
  active_embed_provider: "openai",
  providers: { openai: { base_url: "https://api.openai.com/v1", chat_model: "gpt-4o-mini", embed_model: "e" } },
  rag: { top_k: 8, hybrid_enabled: true, hybrid_pool: 30, rrf_k: 60 },
  ui: { theme: "light" },
  watcher: { enabled: true, auto_reindex: false },
  telemetry_enabled: true,
  quick_ask_hotkey: "CmdOrCtrl+Shift+Space",
  updater: { check_on_startup: false },
};

beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  confirmAnswer = false;
  vi.stubGlobal("confirm", () => Promise.resolve(confirmAnswer));
  update = { available: false, current_version: "0.1.0", new_version: null, notes: null, error: null };
  bridge = new FakeBridge();
  bridge.answer = async (cmd) => {
    switch (cmd) {
      case "get_settings":
        return { settings: SETTINGS, keys_present: {} };
      case "update_settings":
      case "clear_telemetry":
        return null;
      case "slides_list_themes":
        return [{ id: "minimal-light", name: "Minimal Light" }];
      case "telemetry_summary":
        return { enabled: true, count: 3 };
      case "check_for_updates":
        return update;
      default:
        throw new Error(cmd);
    }
  };
  setBridgeForTests(bridge);
  useSettingsStore.setState({ loaded: true, settings: SETTINGS, keysPresent: {} });
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

async function renderView() {
  render(
    <ToastProvider>
      <TooltipProvider>
        <MemoryRouter initialEntries={["/settings"]}>
          <SettingsView />
        </MemoryRouter>
      </TooltipProvider>
    </ToastProvider>,
  );
  await screen.findByText("3 stored events");
}

const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

describe("SettingsView", () => {
  it("renders nothing until the settings are loaded", () => {
    useSettingsStore.setState({ loaded: false, settings: null });
    const { container } = render(
      <ToastProvider>
        <MemoryRouter>
          <SettingsView />
        </MemoryRouter>
      </ToastProvider>,
    );
    expect(container.textContent).toBe("");
  });

  it("the chat picker offers every provider, the embeddings picker only those with embeddings", async () => {
    await renderView();
    const chat = within(screen.getByRole("group", { name: "Chat" })).getAllByRole("button");
    const embed = within(screen.getByRole("group", { name: "Embeddings" })).getAllByRole("button");
    expect(chat.length).toBe(PROVIDERS.length);
    expect(embed.length).toBe(PROVIDERS.filter((p) => p.hasEmbeddings).length);
    await act(async () => fireEvent.click(embed[embed.length - 1]));
    expect(sent("update_settings")).toEqual([{ args: { patch: { active_embed_provider: "ollama" } } }]);
  });

  it("the Providers card opens on the active chat provider's tab and follows a new pick", async () => {
    let current: AppSettings = { ...SETTINGS, active_chat_provider: "openai_compat" };
    useSettingsStore.setState({ settings: current });
    const base = bridge.answer;
    bridge.answer = async (cmd, payload) => {
      if (cmd === "get_settings") return { settings: current, keys_present: {} };
      if (cmd === "update_settings") {
        const patch = (payload as { args: { patch: AppSettings } }).args.patch;
        current = { ...current, ...patch };
        return null;
      }
      return base(cmd, payload);
    };
    await renderView();
    const strip = screen.getByTestId("provider-tab-strip");
    const selected = () => within(strip).getByRole("tab", { selected: true }).textContent;
    expect(selected()).toBe("OpenAI-Compatible (custom)");
    expect(screen.getByText(/For any OpenAI-compatible endpoint not covered/)).toBeTruthy();
    const chat = within(screen.getByRole("group", { name: "Chat" }));
    await act(async () => fireEvent.click(chat.getByRole("button", { name: /Ollama \(local\)/ })));
    await act(async () => undefined);
    expect(selected()).toBe("Ollama (local)");
  });

  it("names the tab to open for every provider, and the first tab for an unknown name", () => {
    for (const p of PROVIDERS) expect(providerTabFor(p.id)).toBe(p.id);
    expect(providerTabFor(undefined)).toBe("openai");
    expect(providerTabFor("someone-else")).toBe("openai");
  });

  it("scrolls only the tab strip, just enough to show the selected tab", () => {
    const strip = document.createElement("div");
    const tab = document.createElement("button");
    tab.setAttribute("role", "tab");
    tab.dataset.state = "active";
    strip.appendChild(tab);
    const rect = (left: number, right: number) => ({ left, right, top: 0, bottom: 30, width: right - left, height: 30 }) as DOMRect;
    strip.getBoundingClientRect = () => rect(100, 600);
    for (const [tabLeft, tabRight, start, want] of [
      [900, 1100, 0, 508], // off the right edge: scrolled until its right edge shows, with a margin
      [40, 140, 300, 232], // off the left edge
      [200, 300, 50, 50], // already in view: left alone
    ]) {
      strip.scrollLeft = start;
      tab.getBoundingClientRect = () => rect(tabLeft, tabRight);
      keepSelectedTabInView(strip);
      expect(strip.scrollLeft).toBe(want);
    }
  });

  it("Apply sends the trimmed shortcut; Disable sends the empty text", async () => {
    await renderView();
    const field = screen.getByPlaceholderText("CmdOrCtrl+Shift+Space");
    const apply = screen.getByRole("button", { name: "Apply" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    fireEvent.change(field, { target: { value: " Alt+D " } });
    await act(async () => fireEvent.click(apply));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Disable" })));
    expect(sent("update_settings")).toEqual([
      { args: { patch: { quick_ask_hotkey: "Alt+D" } } },
      { args: { patch: { quick_ask_hotkey: "" } } },
    ]);
  });

  it("Clear asks first: a declined question changes nothing, an accepted one clears", async () => {
    await renderView();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clear" })));
    expect(sent("clear_telemetry")).toEqual([]);
    confirmAnswer = true;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clear" })));
    expect(sent("clear_telemetry").length).toBe(1);
    await screen.findByText("Telemetry cleared");
  });

  it.each([
    { name: "a failed check shows its error beside the button and in a toast", error: "no updater endpoint", want: "no updater endpoint" },
    { name: "a check that finds nothing shows the current version", error: null, want: "On v0.1.0 (latest)" },
  ])("$name", async ({ error, want }) => {
    update = { ...update, error };
    await renderView();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check now" })));
    expect((await screen.findByTestId("update-status")).textContent).toBe(want);
    await screen.findByText(error ? "Update check failed" : "You're on the latest version");
  });
});
