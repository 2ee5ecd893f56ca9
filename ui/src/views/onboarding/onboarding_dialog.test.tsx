// @vitest-environment jsdom
// The onboarding steps against a fake back end: recommendations, key steps, completion, closing.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { EnvironmentProbe } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { useSettingsStore } from "../../stores/settings";
import { FakeBridge } from "../../testing/fake_bridge";
import { OnboardingDialog } from "./onboarding_dialog";

let bridge: FakeBridge;
let keys: Record<string, boolean>;
let recommended: [string | null, string | null];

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

beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  keys = {};
  recommended = [null, null];
  bridge = new FakeBridge();
  bridge.answer = async (cmd, payload) => {
    const args = (payload as { args?: Record<string, string> }).args ?? {};
    if (cmd === "probe_environment") return probeResult();
    if (cmd === "set_api_key") {
      keys[args.provider] = true;
      return null;
    }
    if (cmd === "complete_onboarding") return null;
    if (cmd === "get_settings") return { settings: { onboarded: true }, keys_present: { ...keys } };
    throw new Error(cmd);
  };
  setBridgeForTests(bridge);
  useSettingsStore.setState({ loaded: true, settings: { onboarded: false }, keysPresent: {} });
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

describe("OnboardingDialog", () => {
  it("a probe recommending Ollama for both pre-selects it, and Continue completes at once", async () => {
    recommended = ["ollama", "ollama"];
    open();
    await click(/Get started/);
    await screen.findByText("We checked your environment. Pick what you'd like to use:");
    await act(async () => undefined);
    expect(cardButton("ollama", "chat").getAttribute("aria-pressed")).toBe("true");
    expect(cardButton("ollama", "embed").getAttribute("aria-pressed")).toBe("true");
    await click(/Continue/);
    await screen.findByText("All set. Create a workspace to start querying your documents.");
    const complete = bridge.invocations.find((i) => i.cmd === "complete_onboarding");
    expect(complete?.payload).toEqual({ args: { chat_provider: "ollama", embed_provider: "ollama" } });
    expect(useSettingsStore.getState().settings?.onboarded).toBe(true);
  });

  it("with both picks needing keys, saving the first key asks for the embedding provider's next", async () => {
    open();
    await click(/Get started/);
    await screen.findByText("We checked your environment. Pick what you'd like to use:");
    await act(async () => fireEvent.click(cardButton("gemini", "embed")));
    await click(/Continue/);
    expect((await screen.findByText("OpenAI")).tagName).toBe("STRONG");
    fireEvent.change(screen.getByLabelText("API key"), { target: { value: "  sk-1  " } });
    await click("Save key");
    expect((await screen.findByText("Google Gemini")).tagName).toBe("STRONG");
    const saved = bridge.invocations.find((i) => i.cmd === "set_api_key");
    expect(saved?.payload).toEqual({ args: { provider: "openai", key: "sk-1" } });
    // The stored-key map was reloaded with the key, so every view knows it at once.
    expect(useSettingsStore.getState().keysPresent.openai).toBe(true);
  });

  it("a key stored for a provider the probe does not cover counts as present", async () => {
    useSettingsStore.setState({ keysPresent: { anthropic: true } });
    open();
    await click(/Get started/);
    await screen.findByText("We checked your environment. Pick what you'd like to use:");
    await act(async () => fireEvent.click(cardButton("anthropic", "chat")));
    await act(async () => fireEvent.click(cardButton("ollama", "embed")));
    await click(/Continue/);
    await screen.findByText("All set. Create a workspace to start querying your documents.");
  });

  it("closing on any step calls onClose and starts again at the welcome step", async () => {
    const onClose = vi.fn();
    open(onClose);
    await click(/Get started/);
    await screen.findByText("We checked your environment. Pick what you'd like to use:");
    await click("Close");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.invocations.some((i) => i.cmd === "complete_onboarding")).toBe(false);
    // The parent keeps it open here, so the reset shows: back at the welcome step.
    await screen.findByRole("button", { name: /Get started/ });
  });
});
