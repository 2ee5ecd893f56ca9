// What the browser tests share around the page: Debian's Chromium launched headless, the bridge's invoke
// from the page, and the program pointed at the fake OpenAI-compatible server with onboarding done.
import { chromium, type Browser, type Page } from "playwright-core";
import { FAKE_CHAT_MODEL, FAKE_EMBED_MODEL } from "./fake_openai";

/** Launches headless Chromium with the quiet flags every test uses, plus `extraArgs` (GL choice, say). */
export function launchChromium(extraArgs: string[]): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      ...extraArgs,
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

type Ipc = { invoke(cmd: string, payload?: unknown): Promise<unknown> };
export type Invoke = <T>(cmd: string, payload?: unknown) => Promise<T>;

/** Calls a back-end command through the page's bridge, as the front end does. */
export function pageInvoke(page: () => Page): Invoke {
  return <T>(cmd: string, payload: unknown = {}) =>
    page().evaluate(
      ([c, p]) => (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__.invoke(c as string, p),
      [cmd, payload] as const,
    ) as Promise<T>;
}

/** Opens the app at `url`, points OpenAI-compatible chat and embeddings at `fakeUrl` (light theme) and
 * completes onboarding so no dialog covers the page. */
export async function openWithFakeProvider(page: Page, invoke: Invoke, url: string, fakeUrl: string): Promise<void> {
  await page.goto(url);
  await page.waitForFunction(() => "__TOVIK_IPC__" in window);
  await invoke("update_settings", {
    args: {
      patch: {
        providers: { openai_compat: { base_url: fakeUrl, chat_model: FAKE_CHAT_MODEL, embed_model: FAKE_EMBED_MODEL } },
        active_chat_provider: "openai_compat",
        active_embed_provider: "openai_compat",
        ui: { theme: "light" },
      },
    },
  });
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
}
