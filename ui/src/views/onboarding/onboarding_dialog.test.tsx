// @vitest-environment jsdom
// The onboarding steps against a fake back end: recommendations, what the setup step asks of the picked
// providers, the checks that come before "all set", completion, closing.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { EnvironmentProbe } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { useModelLists } from "../../stores/model_lists";
import { resetOnboardingStoreForTests } from "../../stores/onboarding";
import { useSettingsStore, type AppSettings } from "../../stores/settings";
import { FakeBridge } from "../../testing/fake_bridge";
import { OnboardingDialog } from "./onboarding_dialog";

let bridge: FakeBridge;
let keys: Record<string, boolean>;
let recommended: [string | null, string | null];
let stored: AppSettings;
// Which providers' tests pass, by "provider:mode"; the fake test also needs what the real one needs.
let answering: Set<string>;

const DEFAULT_PROVIDERS = {
  openai: { base_url: "https://api.openai.com/v1", chat_model: "gpt-4o-mini", embed_model: "text-embedding-3-small" },
  gemini: { base_url: "https://g/v1beta", chat_model: "gemini-1.5-flash-latest", embed_model: "text-embedding-004" },
  anthropic: { base_url: "https://a/v1", chat_model: "claude-3-5-sonnet-latest" },
  openai_compat: { base_url: "", chat_model: "", embed_model: "" },
  ollama: { base_url: "http://localhost:11434", chat_model: "llama3.1:8b", embed_model: "nomic-embed-text" },
};

function probeResult(): EnvironmentProbe {
  const providers: EnvironmentProbe["providers"] = {};
  for (const id of ["openai", "ollama", "openai_compat", "gemini", "mistral"]) {
    providers[id] = { id, configured: true, key_present: keys[id] === true, reachable: false, error: "not running" };
  }
  return {
    providers,
    any_chat_ready: false,
    any_embed_ready: false,
    recommended_chat: recommended[0],
    recommended_embed: recommended[1],
  };
}

function merge(target: Record<string, unknown>, patch: Record<string, unknown>): Record<string, unknown> {
  const out = { ...target };
  for (const [k, v] of Object.entries(patch)) {
    out[k] = v && typeof v === "object" && !Array.isArray(v) ? merge((out[k] as Record<string, unknown>) ?? {}, v as Record<string, unknown>) : v;
  }
  return out;
}

function testProvider(provider: string, mode: string) {
  const config = (stored.providers?.[provider] ?? {}) as { base_url?: string; chat_model?: string; embed_model?: string };
  if (provider === "openai_compat" && (!config.base_url || !(mode === "embed" ? config.embed_model : config.chat_model))) {
    return { ok: false, latency_ms: 0, error: "provider 'openai_compat' is not configured" };
  }
  if (["openai", "gemini", "anthropic"].includes(provider) && !keys[provider]) {
    return { ok: false, latency_ms: 0, error: `api key for '${provider}' is missing — set it in Settings` };
  }
  if (!answering.has(`${provider}:${mode}`)) return { ok: false, latency_ms: 2, error: "connection refused" };
  return { ok: true, latency_ms: 12, error: null };
}

beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  keys = {};
  recommended = [null, null];
  answering = new Set();
  stored = { onboarded: false, providers: structuredClone(DEFAULT_PROVIDERS) };
  bridge = new FakeBridge();
  bridge.answer = async (cmd, payload) => {
    const args = (payload as { args?: Record<string, unknown> }).args ?? {};
    switch (cmd) {
      case "probe_environment":
        return probeResult();
      case "set_api_key":
        keys[args.provider as string] = true;
        return null;
      case "update_settings":
        stored = merge(stored, args.patch as Record<string, unknown>) as AppSettings;
        return null;
      case "get_settings":
        return { settings: stored, keys_present: { ...keys } };
      case "test_provider":
        return testProvider(args.provider as string, args.mode as string);
      case "list_provider_models":
        return args.provider === "openai_compat"
          ? [
              { id: "local-chat", supports_chat: true, supports_embed: false },
              { id: "local-embed", supports_chat: false, supports_embed: true },
            ]
          : [];
      case "complete_onboarding":
        stored = { ...stored, onboarded: true, active_chat_provider: args.chat_provider as string };
        return null;
      default:
        throw new Error(cmd);
    }
  };
  setBridgeForTests(bridge);
  useSettingsStore.setState({ loaded: true, settings: stored, keysPresent: {} });
  useModelLists.setState({ entries: {} });
  resetOnboardingStoreForTests();
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

function open(onClose = () => undefined) {
  render(
    <ToastProvider>
      <TooltipProvider>
        <OnboardingDialog open onClose={onClose} />
      </TooltipProvider>
    </ToastProvider>,
  );
}

const click = async (name: string | RegExp) => {
  await act(async () => fireEvent.click(await screen.findByRole("button", { name })));
};
const cardButton = (provider: string, name: string) =>
  document.querySelector(`[data-provider="${provider}"]`)!.querySelectorAll("button")[name === "chat" ? 0 : 1];
const section = (provider: string) => document.querySelector(`[data-setup-provider="${provider}"]`) as HTMLElement;
const checksOf = (provider: string) =>
  [...section(provider).querySelectorAll("[data-check]")].map((e) => (e as HTMLElement).dataset.check);
const completed = () => bridge.invocations.some((i) => i.cmd === "complete_onboarding");
/** Types into a settings field and leaves it, as a user does. */
async function fill(scope: HTMLElement, label: string, text: string) {
  const field = within(scope).getByLabelText(label);
  await act(async () => {
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: text } });
    fireEvent.blur(field);
  });
}

async function toSetup(picks: [string, string][] = []) {
  await click(/Get started/);
  await screen.findByText("We checked your environment. Pick what you'd like to use:");
  await act(async () => undefined);
  for (const [provider, role] of picks) await act(async () => fireEvent.click(cardButton(provider, role)));
  await click(/Continue/);
  await screen.findByText(/Tell Veldaquist how to reach what you picked/);
}

describe("OnboardingDialog", () => {
  it("the custom provider asks for its address, key and models, and says all set only once it answers", async () => {
    open();
    await toSetup([
      ["openai_compat", "chat"],
      ["openai_compat", "embed"],
    ]);
    const custom = section("openai_compat");
    expect(document.querySelectorAll("[data-setup-provider]")).toHaveLength(1);
    expect(within(custom).getByLabelText("Base URL (required)")).toBeTruthy();
    expect(within(custom).getByLabelText("API key (only if your server asks for one)")).toBeTruthy();
    expect(within(custom).getByLabelText("Chat model")).toBeTruthy();
    expect(within(custom).getByLabelText("Embedding model")).toBeTruthy();

    // Nothing filled in: the checks fail, nothing is completed, nothing says all set.
    await click("Finish");
    await waitFor(() => expect(checksOf("openai_compat")).toEqual(["chat:failed", "embed:failed"]));
    expect(screen.getByText("Chat: Enter the server's address (Base URL).")).toBeTruthy();
    expect(completed()).toBe(false);
    expect(screen.queryByText("You're all set!")).toBeNull();

    // A corrected field takes its provider's red results away as it is typed, before it is left.
    await act(async () => fireEvent.change(within(custom).getByLabelText("Base URL (required)"), { target: { value: "http" } }));
    expect(checksOf("openai_compat")).toEqual([]);
    expect(screen.queryByText("Chat: Enter the server's address (Base URL).")).toBeNull();

    // Address and models given, but the server is not answering yet.
    await fill(custom, "Base URL (required)", "  http://127.0.0.1:8080/v1 ");
    await fill(custom, "Chat model", "local-chat");
    await fill(custom, "Embedding model", "local-embed");
    await click("Finish");
    await waitFor(() => expect(checksOf("openai_compat")).toEqual(["chat:failed", "embed:failed"]));
    expect(screen.getByText("Chat: connection refused")).toBeTruthy();
    expect(completed()).toBe(false);
    expect(stored.providers?.openai_compat).toEqual({
      base_url: "http://127.0.0.1:8080/v1",
      chat_model: "local-chat",
      embed_model: "local-embed",
    });

    // The server answers, and an optional key is stored on the way.
    answering = new Set(["openai_compat:chat", "openai_compat:embed"]);
    fireEvent.change(within(custom).getByLabelText("API key (only if your server asks for one)"), { target: { value: " k-1 " } });
    await click("Finish");
    await screen.findByText("All set. Create a workspace to start querying your documents.");
    expect(screen.getByText("You're all set!")).toBeTruthy();
    expect(bridge.invocations.find((i) => i.cmd === "set_api_key")?.payload).toEqual({ args: { provider: "openai_compat", key: "k-1" } });
    const complete = bridge.invocations.find((i) => i.cmd === "complete_onboarding");
    expect(complete?.payload).toEqual({ args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
    // The checks ran after the edits were stored, and the completion after the checks.
    const order = bridge.invocations.map((i) => i.cmd).filter((c) => ["update_settings", "test_provider", "complete_onboarding"].includes(c));
    expect(order.lastIndexOf("update_settings")).toBeLessThan(order.indexOf("test_provider"));
  });

  it("a chat model the custom server does not run is refused before all is set", async () => {
    stored.providers = { ...stored.providers, openai_compat: { base_url: "http://s/v1", chat_model: "gpt-4o-mini", embed_model: "local-embed" } };
    useSettingsStore.setState({ settings: stored });
    answering = new Set(["openai_compat:chat", "openai_compat:embed"]);
    open();
    await toSetup([
      ["openai_compat", "chat"],
      ["openai_compat", "embed"],
    ]);
    await click("Finish");
    await screen.findByText(/"gpt-4o-mini" is not among the models OpenAI-Compatible \(custom\) offers/);
    expect(completed()).toBe(false);
  });

  it("a probe recommending Ollama for both pre-selects it and asks for its address and models", async () => {
    recommended = ["ollama", "ollama"];
    answering = new Set(["ollama:chat", "ollama:embed"]);
    open();
    await toSetup();
    const ollama = section("ollama");
    expect((within(ollama).getByLabelText("Base URL") as HTMLInputElement).value).toBe("http://localhost:11434");
    expect(within(ollama).queryByLabelText(/API key/)).toBeNull();
    await click("Finish");
    await screen.findByText("All set. Create a workspace to start querying your documents.");
    const complete = bridge.invocations.find((i) => i.cmd === "complete_onboarding");
    expect(complete?.payload).toEqual({ args: { chat_provider: "ollama", embed_provider: "ollama" } });
    expect(useSettingsStore.getState().settings?.onboarded).toBe(true);
  });

  it("with both picks needing keys, both are asked at once and stored before the checks", async () => {
    answering = new Set(["openai:chat", "gemini:embed"]);
    open();
    await toSetup([["gemini", "embed"]]);
    expect(within(section("openai")).getByText("needs an API key", { exact: false }).querySelector("strong")?.textContent).toBe("OpenAI");
    expect(within(section("gemini")).getByText("needs an API key", { exact: false }).querySelector("strong")?.textContent).toBe(
      "Google Gemini",
    );
    fireEvent.change(within(section("openai")).getByLabelText("API key"), { target: { value: "  sk-1  " } });
    await act(async () => fireEvent.click(within(section("openai")).getByRole("button", { name: /Save key/ })));
    await waitFor(() => expect(useSettingsStore.getState().keysPresent.openai).toBe(true));
    expect(within(section("openai")).getByText("Key stored in OS keychain")).toBeTruthy();
    fireEvent.change(within(section("gemini")).getByLabelText("API key"), { target: { value: "g-2" } });
    await click("Finish");
    await screen.findByText("All set. Create a workspace to start querying your documents.");
    expect(bridge.invocations.filter((i) => i.cmd === "set_api_key").map((i) => i.payload)).toEqual([
      { args: { provider: "openai", key: "sk-1" } },
      { args: { provider: "gemini", key: "g-2" } },
    ]);
  });

  it("a key stored for a provider the probe does not cover counts as present", async () => {
    keys = { anthropic: true };
    useSettingsStore.setState({ keysPresent: { anthropic: true } });
    open();
    await toSetup([
      ["anthropic", "chat"],
      ["ollama", "embed"],
    ]);
    expect(within(section("anthropic")).getByText("Key stored in OS keychain")).toBeTruthy();
    expect(within(section("anthropic")).queryByText(/needs an API key/)).toBeNull();
  });

  it("Escape in an open model list closes the list only; a second Escape closes the dialog", async () => {
    const onClose = vi.fn();
    open(onClose);
    await toSetup([
      ["openai_compat", "chat"],
      ["openai_compat", "embed"],
    ]);
    const field = within(section("openai_compat")).getByLabelText("Chat model");
    await act(async () => fireEvent.focus(field));
    await screen.findByRole("option", { name: "local-chat" });
    expect(field.getAttribute("aria-expanded")).toBe("true");

    await act(async () => fireEvent.keyDown(field, { key: "Escape" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText(/Tell Veldaquist how to reach what you picked/)).toBeTruthy();

    await act(async () => fireEvent.keyDown(field, { key: "Escape" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closing on any step calls onClose and starts again at the welcome step", async () => {
    const onClose = vi.fn();
    open(onClose);
    await click(/Get started/);
    await screen.findByText("We checked your environment. Pick what you'd like to use:");
    await click("Close");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(completed()).toBe(false);
    // The parent keeps it open here, so the reset shows: back at the welcome step.
    await screen.findByRole("button", { name: /Get started/ });
  });
});
