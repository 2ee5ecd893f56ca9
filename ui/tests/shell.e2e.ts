// The shell, onboarding and settings in Chromium against the real back end. This file runs its own
// veldaquist-host (fresh configuration folder, a D-Bus session with gnome-keyring for the API keys) so it
// sees a first run whatever the other files did, and so it can restart the host on the same folder.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { FAKE_CHAT_MODEL, FAKE_EMBED_MODEL, startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { firstOutputLine } from "./support/host_output";
import { pageAtRest } from "./support/still_page";

type Ipc = { invoke(cmd: string, payload?: unknown): Promise<unknown> };
type Host = { url: string; stop: () => Promise<void> };

// Each step drives the real back end and takes screenshots in two themes: slower than the default limit.
vi.setConfig({ testTimeout: 90_000 });

const SHOTS = resolve(__dirname, "../test-results");
const home = mkdtempSync(join(tmpdir(), "tovik-shell-e2e-"));
let host: Host;
let fake: FakeOpenAi;
let browser: Browser;
let page: Page;

// Starts the host on `home`; the key store runs in a private D-Bus session that ends with the host.
function startHost(): Promise<Host> {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(__dirname, "../../build/veldaquist-host");
  const script =
    'printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$0" --serve 127.0.0.1:0';
  const child: ChildProcess = spawn("dbus-run-session", ["--", "bash", "-c", script, bin], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_RUNTIME_DIR: join(home, "run"),
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  // The first output line is the address that lets this file's browser in (it lands on a path appended).
  return firstOutputLine(child).then((url) => ({
    url,
    stop: async () => {
      const exited = new Promise((done) => child.once("exit", done));
      child.stdin?.end();
      await exited;
    },
  }));
}

const invoke = (cmd: string, payload: unknown = {}) =>
  page.evaluate(
    ([c, p]) => (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__.invoke(c as string, p),
    [cmd, payload] as const,
  );

async function shot(name: string) {
  // Entrance animations finish before the picture.
  await pageAtRest(page);
  await page.screenshot({ path: join(SHOTS, `shell-${name}.png`) });
}

async function bothThemes(name: string) {
  await page.emulateMedia({ colorScheme: "light" });
  await shot(`${name}-light`);
  await page.emulateMedia({ colorScheme: "dark" });
  await shot(`${name}-dark`);
  await page.emulateMedia({ colorScheme: "light" });
}

beforeAll(async () => {
  mkdirSync(join(home, "run"), { recursive: true, mode: 0o700 });
  mkdirSync(SHOTS, { recursive: true });
  fake = await startFakeOpenAi();
  host = await startHost();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 }, colorScheme: "light" });
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await fake?.close();
  rmSync(home, { recursive: true, force: true });
});

describe("first run", () => {
  it("shows onboarding, and completing it lands on the main screen", async () => {
    // The entry page draws its placeholder first; the application starts after that frame.
    const messages: string[] = [];
    page.on("console", (m) => messages.push(m.text()));
    await page.goto(host.url);
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Welcome to Veldaquist").waitFor();
    const firstPaint = messages.indexOf("veldaquist: first paint");
    expect(firstPaint).toBeGreaterThanOrEqual(0);
    expect(messages.indexOf("veldaquist: shell painted")).toBeGreaterThan(firstPaint);
    expect(page.url()).toMatch(/\/chat$/);
    await dialog
      .getByText(
        "Your files stay on your machine; only your questions and the retrieved excerpts go to the provider you choose.",
      )
      .waitFor();
    await bothThemes("onboarding-welcome");

    await dialog.getByRole("button", { name: "Get started" }).click();
    await dialog.getByText("We checked your environment. Pick what you'd like to use:").waitFor();
    // The probe answers for the providers it covers; Ollama is not running here.
    await dialog.locator('[data-provider="ollama"]').getByText("needs setup").waitFor();
    await bothThemes("onboarding-providers");

    // OpenAI (the default pick) needs a key: Continue asks for it; Back returns to the providers.
    await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog.getByText("needs an API key. We store it in your OS keychain", { exact: false }).waitFor();
    expect(await dialog.locator('[data-setup-provider="openai"] strong').textContent()).toBe("OpenAI");
    await bothThemes("onboarding-apikey");
    await dialog.getByRole("button", { name: "Back" }).click();

    // The custom provider needs its address and models; nothing is "all set" until it answers.
    const custom = dialog.locator('[data-provider="openai_compat"]');
    await custom.getByRole("button", { name: "Use for chat" }).click();
    await custom.getByRole("button", { name: "Use for embeddings" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    const setup = dialog.locator('[data-setup-provider="openai_compat"]');
    await setup.getByLabel("Base URL (required)").waitFor();
    await dialog.getByRole("button", { name: "Finish" }).click();
    await setup.locator('[data-check="chat:failed"]').waitFor();
    await page.getByText("Not ready yet").waitFor();
    expect(await dialog.getByText("All set.", { exact: false }).count()).toBe(0);
    await bothThemes("onboarding-setup-missing");

    await setup.getByLabel("Base URL (required)").fill(fake.url);
    await setup.getByLabel("Base URL (required)").press("Enter");
    await setup.getByLabel("Chat model").click();
    await setup.getByRole("option", { name: FAKE_CHAT_MODEL }).click();
    await setup.getByLabel("Embedding model").click();
    await setup.getByRole("option", { name: FAKE_EMBED_MODEL }).click();
    await bothThemes("onboarding-setup-filled");
    await dialog.getByRole("button", { name: "Finish" }).click();
    await dialog.getByText("All set. Create a workspace to start querying your documents.").waitFor();
    await bothThemes("onboarding-done");

    await dialog.getByRole("button", { name: "Close", exact: true }).first().click();
    await dialog.waitFor({ state: "detached" });
    await page.locator('nav[aria-label="Main"]').waitFor();
    await bothThemes("main");

    const settings = (await invoke("get_settings")) as { settings: Record<string, unknown> };
    expect(settings.settings.onboarded).toBe(true);
    expect(settings.settings.active_chat_provider).toBe("openai_compat");
    expect(settings.settings.active_embed_provider).toBe("openai_compat");
    expect(settings.settings.providers).toMatchObject({
      openai_compat: { base_url: fake.url, chat_model: FAKE_CHAT_MODEL, embed_model: FAKE_EMBED_MODEL },
    });
    await expect(page.locator("aside").getByText("OpenAI-Compatible (custom)").count()).resolves.toBe(1);
  });

  it("does not show onboarding again once completed, and the sidebar remembers being collapsed", async () => {
    const docs = join(home, "docs");
    mkdirSync(docs, { recursive: true });
    await invoke("create_workspace", {
      args: {
        name: "Shell test notes",
        sources: [{ kind: "folder", path: docs }],
        retrieval_mode: "full_context",
        embedding_provider: "ollama",
      },
    });
    await page.reload();
    await page.locator('nav[aria-label="Main"]').waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    // The workspace list shows the name and a summary of the sources; a click makes it the active one.
    const workspace = page.locator("aside").getByRole("button", { name: /Shell test notes/ });
    await workspace.waitFor();
    expect(await workspace.getAttribute("title")).toBe(docs);
    await workspace.click();
    expect(await workspace.getAttribute("aria-pressed")).toBe("true");
    expect(page.url()).toMatch(/\/chat$/);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await page.getByRole("link", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
    await bothThemes("sidebar-workspace");

    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await page.reload();
    const expand = page.getByRole("button", { name: "Expand sidebar" });
    await expand.waitFor();
    expect(await expand.getAttribute("aria-pressed")).toBe("true");
    await bothThemes("sidebar-collapsed");
    await expand.click();
    await page.getByRole("button", { name: "Collapse sidebar" }).waitFor();
  });
});

describe("settings", () => {
  it("keeps a changed setting across a reload of the page and a restart of the host", async () => {
    await page.goto(host.url + "settings");
    const topK = page.getByLabel("Top K");
    await topK.waitFor();
    await bothThemes("settings");
    await topK.fill("12");
    await topK.blur();
    await page.waitForFunction(async () => {
      const ipc = (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__;
      const view = (await ipc.invoke("get_settings")) as { settings: { rag: { top_k: number } } };
      return view.settings.rag.top_k === 12;
    });
    await page.getByRole("button", { name: "Dark" }).click();
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    // The class changes at once; the reload must wait until the choice is saved.
    await page.waitForFunction(async () => {
      const ipc = (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__;
      const view = (await ipc.invoke("get_settings")) as { settings: { ui: { theme: string } } };
      return view.settings.ui.theme === "dark";
    });

    await page.reload();
    await page.getByLabel("Top K").waitFor();
    expect(await page.getByLabel("Top K").inputValue()).toBe("12");
    // Waited for, not read once: a busy run once read it a moment early; a lost theme still fails here.
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));

    await host.stop();
    host = await startHost();
    await page.goto(host.url + "settings");
    await page.getByLabel("Top K").waitFor();
    expect(await page.getByLabel("Top K").inputValue()).toBe("12");
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    expect(await page.getByRole("dialog").count()).toBe(0);

    await page.getByRole("button", { name: "System" }).click();
    await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
  });

  it("saving a key flips its presence, and removing it flips it back", async () => {
    await page.goto(host.url + "settings");
    await page.getByRole("tab", { name: "OpenAI", exact: true }).click();
    const tab = page.locator('[data-provider-tab="openai"]');
    await tab.getByText("No key set").waitFor();
    await tab.getByLabel("API Key").fill("  sk-test-123  ");
    await tab.getByRole("button", { name: "Save", exact: true }).click();
    await tab.getByText("Key stored in OS keychain").waitFor();
    await page.getByText("API key saved").waitFor();
    expect(await tab.getByLabel("API Key").inputValue()).toBe("");
    expect(await tab.getByLabel("API Key").getAttribute("placeholder")).toBe(
      "•••••••• (key set, enter new to overwrite)",
    );
    const view = (await invoke("get_settings")) as { keys_present: Record<string, boolean> };
    expect(view.keys_present.openai).toBe(true);
    await shot("settings-key-saved-light");

    await tab.getByRole("button", { name: "Remove key" }).click();
    await tab.getByText("No key set").waitFor();
    await page.getByText("API key removed").waitFor();
  });

  it("opens on the active chat provider's tab, scrolled into view", async () => {
    await page.goto(host.url + "settings");
    const selected = page.getByRole("tab", { selected: true });
    await page.locator('[data-provider-tab="openai_compat"]').waitFor();
    expect(await selected.textContent()).toBe("OpenAI-Compatible (custom)");
    const strip = await page.getByTestId("provider-tab-strip").boundingBox();
    const box = await selected.boundingBox();
    expect(box!.x).toBeGreaterThanOrEqual(strip!.x);
    expect(box!.x + box!.width).toBeLessThanOrEqual(strip!.x + strip!.width);
    await page.getByTestId("provider-tab-strip").scrollIntoViewIfNeeded();
    await bothThemes("settings-active-provider");
  });

  it("a provider test shows its latency against a local server", async () => {
    await page.goto(host.url + "settings");
    await page.getByRole("tab", { name: "OpenAI-Compatible (custom)" }).click();
    const tab = page.locator('[data-provider-tab="openai_compat"]');
    const baseUrl = tab.getByLabel("Base URL");
    await baseUrl.fill(fake.url);
    await baseUrl.press("Enter");
    const chatModel = tab.getByLabel("Chat model");
    await chatModel.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await chatModel.click();
    // Opening the model field lists the server's models.
    await tab.getByRole("option", { name: FAKE_CHAT_MODEL }).waitFor();
    await bothThemes("settings-model-list");
    await tab.getByRole("option", { name: FAKE_CHAT_MODEL }).click();
    await page.waitForFunction(async (model) => {
      const ipc = (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__;
      const view = (await ipc.invoke("get_settings")) as {
        settings: { providers: { openai_compat: { chat_model: string } } };
      };
      return view.settings.providers.openai_compat.chat_model === model;
    }, FAKE_CHAT_MODEL);

    await tab.locator('[data-test-mode="chat"]').getByRole("button", { name: "Test connection" }).click();
    const latency = tab.locator('[data-test-mode="chat"] [data-testid="test-latency"]');
    // Either outcome ends the wait, so a failed test shows its error instead of a bare timeout.
    const outcome = tab.locator('[data-test-mode="chat"] [data-testid="test-latency"], [data-test-mode="chat"] [data-testid="test-error"]');
    await outcome.first().waitFor({ timeout: 25000 });
    expect(await outcome.first().getAttribute("data-testid"), await outcome.first().textContent() ?? "").toBe("test-latency");
    expect(await latency.textContent()).toMatch(/^\d+ms$/);
    await latency.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await page.mouse.move(0, 0);
    await bothThemes("settings-provider-test");

    // A provider that cannot be reached shows the error in place.
    await page.getByRole("tab", { name: "Ollama (local)" }).click();
    const ollama = page.locator('[data-provider-tab="ollama"]');
    await ollama.locator('[data-test-mode="chat"]').getByRole("button", { name: "Test connection" }).click();
    await ollama.locator('[data-test-mode="chat"] [data-testid="test-error"]').waitFor();
  });
});

describe("start-up notices", () => {
  it("a failed settings load shows the error with Retry, and Retry loads the program", async () => {
    let failures = 1;
    await page.route("**/__tovik/invoke", async (route) => {
      const body = route.request().postDataJSON() as { cmd?: string };
      if (body?.cmd === "get_settings" && failures > 0) {
        failures--;
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: false, error: { kind: "io", message: "io: Permission denied (os error 13)" } }),
        });
        return;
      }
      await route.continue();
    });
    try {
      await page.goto(host.url + "chat");
      const retry = page.getByRole("button", { name: "Retry" });
      await retry.waitFor();
      await page.getByRole("alert").getByText("io: Permission denied (os error 13)").first().waitFor();
      await page.getByText("Failed to load settings").first().waitFor();
      await bothThemes("settings-load-failed");
      await retry.click();
      await page.locator('nav[aria-label="Main"]').waitFor();
    } finally {
      await page.unroute("**/__tovik/invoke");
    }
  });

  it("an update found at start-up points to the Updates card, where the install button is", async () => {
    await invoke("update_settings", { args: { patch: { updater: { check_on_startup: true } } } });
    await page.route("**/__tovik/invoke", async (route) => {
      const body = route.request().postDataJSON() as { cmd?: string };
      if (body?.cmd !== "check_for_updates") return route.continue();
      const value = { available: true, current_version: "0.1.0", new_version: "9.9.9", notes: null, error: null };
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: true, value }) });
    });
    try {
      await page.goto(host.url + "chat");
      await page.getByText("Update available: v9.9.9").waitFor();
      await page.getByText("Open Settings → Updates to install.").waitFor();
      await bothThemes("update-notice");
      await page.getByRole("button", { name: "Open Updates" }).click();
      await page.waitForURL(/\/settings#updates$/);
      await page.getByRole("button", { name: "Check now" }).click();
      await page.getByRole("button", { name: "Install v9.9.9" }).waitFor();
      await bothThemes("updates-card");
    } finally {
      await page.unroute("**/__tovik/invoke");
      await invoke("update_settings", { args: { patch: { updater: { check_on_startup: false } } } });
    }
  });
});
