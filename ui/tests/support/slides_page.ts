// The start every slide test shares: Chromium with one page, the slides introduction already seen, the
// app pointed at the fake provider and a workspace over a folder of the test's own.
import type { Browser, Page } from "playwright-core";
import { launchChromium, openWithFakeProvider, pageInvoke, type Invoke } from "./app_page";

export type SlidesPage = { browser: Browser; page: Page; workspaceId: string };

/** Opens the app at `url` in a page of `viewport` (page errors logged), with the editor's inspector folded
 * when asked, and creates the workspace `workspaceName` over `docs`. */
export async function openSlidesPage(options: {
  url: string;
  fakeUrl: string;
  docs: string;
  workspaceName: string;
  viewport: { width: number; height: number };
  inspectorCollapsed?: boolean;
}): Promise<SlidesPage> {
  const browser = await launchChromium(["--disable-gpu", "--font-render-hinting=none"]);
  const context = await browser.newContext({ viewport: options.viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => console.log("page error:", e.message));
  await page.addInitScript((folded) => {
    localStorage.setItem("slides_onboarded", "1");
    if (folded) localStorage.setItem("slides.editor.inspectorCollapsed", "1");
  }, options.inspectorCollapsed ?? false);
  const invoke = pageInvoke(() => page);
  await openWithFakeProvider(page, invoke, options.url, options.fakeUrl);
  const created = await invoke<{ workspace: { id: string } }>("create_workspace", {
    args: {
      name: options.workspaceName,
      sources: [{ kind: "folder", path: options.docs }],
      retrieval_mode: "embeddings",
      embedding_provider: "openai_compat",
    },
  });
  return { browser, page, workspaceId: created.workspace.id };
}

/** Indexes the workspace and waits until it holds chunks. */
export async function indexAndWait(invoke: Invoke, workspaceId: string): Promise<void> {
  await invoke("index_workspace", { args: { id: workspaceId, force_reindex: false } });
  for (let waited = 0; ; waited += 200) {
    const stats = await invoke<{ chunk_count: number }>("get_workspace_stats", { id: workspaceId });
    if (stats.chunk_count > 0) return;
    if (waited > 20000) throw new Error("the fixture workspace was not indexed");
    await new Promise((ok) => setTimeout(ok, 200));
  }
}

/** Picks up the rail's slide `n` (1-based) with the keyboard, ready for arrow keys. The drag shows as
 * pressed at once, but the sensor starts listening for the arrows only in a timer task after that; a key
 * sent before it runs is lost. A timer of the page's own, queued after the sensor's, has run when the
 * sensor listens. */
export async function pickUpSlideWithKeyboard(page: Page, n: number): Promise<void> {
  await page.getByRole("button", { name: `Drag slide ${n}` }).focus();
  await page.keyboard.press("Space");
  await page.getByRole("button", { name: `Drag slide ${n}`, pressed: true }).waitFor();
  await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
}
