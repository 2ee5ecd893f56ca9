// @vitest-environment jsdom
// The shell's loading state, the Retry offered after a failed settings load, and the frame.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { ToastProvider } from "../components/toast";
import { TooltipProvider } from "../components/tooltip";
import { useSettingsStore } from "../stores/settings";
import { FakeBridge } from "../testing/fake_bridge";
import { AppShellView } from "./app_shell_view";

let bridge: FakeBridge;
let settingsFailures = 0;

beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  bridge = new FakeBridge();
  bridge.answer = async (cmd) => {
    if (cmd === "get_settings") {
      if (settingsFailures > 0) {
        settingsFailures--;
        throw { kind: "io", message: "io: settings.json is busy" };
      }
      return { settings: { onboarded: true, ui: { theme: "light" }, active_chat_provider: "ollama" }, keys_present: {} };
    }
    if (cmd === "list_workspaces") return [];
    return null;
  };
  setBridgeForTests(bridge);
  useSettingsStore.setState({ loaded: false, settings: null, keysPresent: {} });
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

function renderShell(path = "/") {
  return render(
    <ToastProvider>
      <TooltipProvider>
        <MemoryRouter initialEntries={[path]}>
          <AppShellView />
        </MemoryRouter>
      </TooltipProvider>
    </ToastProvider>,
  );
}

// The frame is a chunk of its own, loaded on first use; its first import (compiling the frame and the
// stores it brings) is done here once, so the tests wait only for the shell to draw it.
beforeAll(async () => {
  await import("./app_frame");
});

describe("AppShellView", () => {
  it("a failed settings load shows the error with Retry, and Retry brings up the frame", async () => {
    settingsFailures = 1;
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    renderShell();
    const retry = await screen.findByRole("button", { name: "Retry" });
    expect(screen.getAllByText("io: settings.json is busy").length).toBeGreaterThan(0);
    expect(screen.queryByRole("navigation")).toBeNull();
    await act(async () => retry.click());
    expect(await screen.findByRole("navigation", { name: "Main" })).toBeTruthy();
    // The sidebar's foot names the active chat provider from the loaded settings.
    expect(within(screen.getByRole("complementary")).getByText("Ollama (local)")).toBeTruthy();
  });

  it("shows Loading… until the settings arrive, then the frame with the current route highlighted", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    renderShell("/settings");
    expect(screen.getByText("Loading…")).toBeTruthy();
    const nav = await screen.findByRole("navigation", { name: "Main" });
    const current = nav.querySelector('[aria-current="page"]');
    expect(current?.textContent).toBe("Settings");
  });
});
