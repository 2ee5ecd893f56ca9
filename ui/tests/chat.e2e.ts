// The main road in Chromium against the real back end: a fixture folder with a multi-page PDF, a workspace
// indexed with visible progress, a streamed answer with citations, the cited PDF page in the preview,
// stopping an answer, and a quick question.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openWithFakeProvider, pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { makePdf } from "./support/pdf_writer";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const workspaceName = `Harbour notes ${Date.now().toString(36)}`;

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";
let quickAskHandler: number | null = null;

const invoke = pageInvoke(() => page);

/** Waits for the fake model to reach its hold point, with a screenshot when it does not. */
async function reachHold(held: Promise<void>, name: string) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((ok) => (timer = setTimeout(() => ok("late"), 10000)));
  const outcome = await Promise.race([held.then(() => "held" as const), late]);
  clearTimeout(timer);
  if (outcome === "late") {
    await shot(`${name}-not-held`);
    throw new Error(`the model was never asked (${name}); chat requests so far: ${fake.chatRequests.length}`);
  }
}

const shot = (name: string) => page.screenshot({ path: join(shots, `chat-${name}.png`) });

/** The same screen in the dark theme, then back to light. */
async function darkShot(name: string) {
  // Colour transitions are switched off so the picture shows the settled theme.
  const still = await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
  await page.evaluate(() => document.documentElement.classList.add("dark"));
  await shot(`${name}-dark`);
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
  await still.evaluate((el) => el.remove());
}

const PDF_PAGES = [
  ["Harbour guide", "An overview of the old harbour and its buildings."],
  ["The lighthouse", "The harbour lighthouse was built in 1887 from granite.", "Its lamp was first lit in 1888."],
  ["Fishing fleet", "The fishing fleet counted forty boats in 1900."],
];

async function gotoView(path: string) {
  await page.locator(`a[href="/${path}"]`).first().click();
}

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-chat-docs-"));
  writeFileSync(join(docs, "harbour_guide.pdf"), makePdf(PDF_PAGES));
  writeFileSync(
    join(docs, "ferry.md"),
    "# Ferry timetable\n\nThe ferry to the island leaves the harbour at 9 and at 17 every day.\n",
  );
  writeFileSync(join(docs, "tides.txt"), "Tides at the harbour are highest in spring; the lighthouse warns ships.\n");
  mkdirSync(shots, { recursive: true });

  browser = await launchChromium(["--disable-gpu"]);
  page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  page.setDefaultTimeout(10000);
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") console.log("page:", m.text());
  });
  page.on("pageerror", (e) => console.log("page error:", e.message));
  // The quick-ask listener's callback id, so the test can hand the page that event as the host would.
  page.on("request", (r) => {
    if (!r.url().endsWith("/__tovik/invoke")) return;
    const body = r.postDataJSON() as { cmd?: string; payload?: { event?: string; handler?: number } } | null;
    if (body?.cmd === "plugin:event|listen" && body.payload?.event === "quick_ask:open") {
      quickAskHandler = body.payload.handler ?? null;
    }
  });
  await openWithFakeProvider(page, invoke, url, fake.url);
  // The loopback host refuses native dialogs, so the workspace is created through the command.
  const created = await invoke<{ workspace: { id: string } }>("create_workspace", {
    args: { name: workspaceName, sources: [{ kind: "folder", path: docs }], retrieval_mode: "embeddings" },
  });
  workspaceId = created.workspace.id;
  await page.goto(new URL("workspaces", url).toString());
}, 60000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("the workspaces view", () => {
  it("shows the created workspace after a reload of the list and indexes it with visible progress", async () => {
    await page.getByRole("button", { name: "Refresh" }).click();
    const card = page.locator(`[data-testid="workspace-card"][data-workspace="${workspaceName}"]`);
    await card.waitFor();
    await expect.poll(() => card.getByText("never").count()).toBe(1);
    await shot("workspaces");

    // The create dialog: the native pickers are refused by the loopback host, so only the form is checked.
    await page.getByRole("button", { name: "New workspace" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("No sources yet.").waitFor();
    await dialog.getByPlaceholder("My research").fill("Draft");
    expect(await dialog.getByRole("button", { name: "Create" }).isDisabled()).toBe(true);
    await shot("create-dialog");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });

    // Each embeddings call waits, so the run's progress stays on screen long enough to be seen.
    fake.setEmbeddingDelay(600);
    await card.getByRole("button", { name: "Index", exact: true }).click();
    const progress = card.getByTestId("index-progress");
    await progress.waitFor();
    await expect.poll(() => progress.textContent()).toMatch(/\d\/3/);
    await shot("indexing-progress");
    fake.setEmbeddingDelay(0);

    await progress.waitFor({ state: "detached", timeout: 20000 });
    await page.getByText("Indexing complete").first().waitFor();
    await expect.poll(() => card.locator("text=Files").locator("..").textContent()).toContain("3");
    await expect.poll(() => card.getByTestId("indexed-tick").count()).toBe(1);
    await shot("indexed");
    await darkShot("indexed");
  });
});

describe("the chat view", () => {
  it("streams an answer with citations and opens the cited PDF page", async () => {
    await gotoView("chat");
    await page.getByTestId("workspace-picker").click();
    await page.getByRole("menuitem", { name: new RegExp(workspaceName) }).click();
    await page.getByText(`Ready to query ${workspaceName}`).waitFor();
    await shot("empty");

    fake.setReplyTokens([
      "The **lighthouse** ",
      "was built in 1887 [1]. ",
      "The ferry leaves at 9 [2].\n\n",
      "```python\nprint('harbour')\n```\n",
    ]);
    fake.setTokenDelay(20);
    fake.holdAfter(2);
    const held = fake.whenHeld();
    await page.getByTestId("composer").fill("When was the lighthouse built?");
    await page.getByTestId("composer").press("Enter");
    await reachHold(held, "stream");
    const answer = page.getByTestId("answer").last();
    await expect.poll(() => answer.getByTestId("answer-text").textContent()).toContain("was built in 1887");
    await expect.poll(() => page.getByRole("button", { name: "Stop" }).count()).toBe(1);
    await shot("streaming");

    fake.holdAfter(null);
    fake.release();
    await expect.poll(() => page.getByRole("button", { name: "Send" }).count(), { timeout: 15000 }).toBe(1);
    await expect.poll(() => answer.locator("pre code.language-python").count()).toBe(1);
    const chips = answer.getByTestId("citation-chip");
    await expect.poll(() => chips.count()).toBeGreaterThan(0);
    await shot("answer-citations");

    // The question went out with the retrieved passages; the PDF's second page is among them.
    const sent = fake.chatRequests[fake.chatRequests.length - 1];
    expect(JSON.stringify(sent.messages)).toContain("lighthouse");
    const pdfChip = answer.locator('[data-testid="citation-chip"]', { hasText: "p.2" }).first();
    await pdfChip.click();
    const preview = page.getByTestId("pdf-preview");
    await preview.waitFor();
    await expect.poll(() => preview.getByTestId("pdf-status").textContent(), { timeout: 15000 }).toBe("Page 2 of 3");
    const canvas = preview.getByTestId("pdf-canvas");
    await expect.poll(() => canvas.getAttribute("data-painted"), { timeout: 15000 }).not.toBe("0");
    expect(await canvas.getAttribute("data-page")).toBe("2");
    // The rendered page is not blank: some of its pixels are dark (the text).
    const dark = await canvas.evaluate((c: HTMLCanvasElement) => {
      const px = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i] < 100 && px[i + 3] > 0) n++;
      return n;
    });
    expect(dark).toBeGreaterThan(100);
    // The page opens fitted to the pane: as wide as the room beside the scroll bar, never wider, and zoom
    // still changes it.
    const fitted = async () =>
      canvas.evaluate((c: HTMLCanvasElement) => {
        const body = c.closest('[data-testid="pdf-preview"]')!.lastElementChild as HTMLElement;
        const box = body.getBoundingClientRect();
        const style = getComputedStyle(body);
        const room = body.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const card = c.parentElement!.getBoundingClientRect();
        const overflow = body.scrollWidth - body.clientWidth;
        return { room, width: card.width, overflow, right: box.right - card.right };
      });
    const opened = await fitted();
    expect(opened.overflow).toBe(0);
    expect(opened.width).toBeLessThanOrEqual(opened.room);
    expect(opened.width).toBeGreaterThan(opened.room - 12);
    await preview.getByRole("button", { name: "Zoom in" }).click();
    await expect.poll(async () => (await fitted()).width).toBeGreaterThan(opened.width + 20);
    await preview.getByRole("button", { name: "Zoom out" }).click();
    await expect.poll(async () => Math.abs((await fitted()).width - opened.width)).toBeLessThan(2);
    await shot("pdf-preview");
    await darkShot("pdf-preview");

    await preview.getByRole("button", { name: "Next page" }).click();
    await expect.poll(() => preview.getByTestId("pdf-status").textContent()).toBe("Page 3 of 3");
    await preview.getByRole("button", { name: "Close preview" }).click();
    await preview.waitFor({ state: "detached" });
  });

  it("stops an answer and keeps Stop across leaving and returning to the view", async () => {
    fake.setReplyTokens(["Partial ", "answer ", "never finished."]);
    fake.setTokenDelay(0);
    fake.holdAfter(1);
    const held = fake.whenHeld();
    await page.getByTestId("composer").fill("Tell me about the fishing fleet");
    await page.getByRole("button", { name: "Send" }).click();
    await reachHold(held, "stop");
    const answer = page.getByTestId("answer").last();
    await expect.poll(() => answer.textContent()).toContain("Partial");

    await gotoView("workspaces");
    await page.getByText("A workspace is a set of folders").waitFor();
    await gotoView("chat");
    const stop = page.getByRole("button", { name: "Stop" });
    await expect.poll(() => stop.count()).toBe(1);
    await expect.poll(() => page.getByTestId("answer").last().textContent()).toContain("Partial");

    await stop.click();
    // The model's stream is dropped and the turn ends with the text received so far.
    await expect.poll(() => fake.abortedStreams()).toBe(1);
    await expect.poll(() => page.getByRole("button", { name: "Send" }).count()).toBe(1);
    const stopped = page.getByTestId("answer").last();
    expect((await stopped.getByTestId("answer-text").textContent())?.trim()).toBe("Partial");
    // ...and shows that it was stopped, without calling it a failure.
    await stopped.getByTestId("answer-stopped").waitFor();
    expect(await stopped.getByTestId("answer-error").count()).toBe(0);
    expect(await page.getByText("Chat failed").count()).toBe(0);
    await shot("cancelled");
    fake.holdAfter(null);
    fake.release();
  });
});

describe("a failed answer", () => {
  it("shows the back end's error on the turn and in a toast", async () => {
    fake.failNextChat(500, "model overloaded");
    await page.getByTestId("composer").fill("And the tides?");
    await page.getByTestId("composer").press("Enter");
    const failed = page.getByTestId("answer").last().getByTestId("answer-error");
    await expect.poll(() => failed.textContent(), { timeout: 15000 }).toMatch(/\S/);
    await page.getByText("Chat failed").first().waitFor();
    await shot("failed");

    // Export asks the save dialog where to write the transcript; this host answers every save dialog with
    // Cancel, and a cancelled export writes nothing and shows no toast (the written file is covered by the
    // command's own test and the real window).
    const dialogAnswered = page.waitForResponse(
      (r) => r.url().includes("/__tovik/invoke") && (r.request().postData() ?? "").includes("plugin:dialog|save"),
    );
    await page.getByRole("button", { name: "Export" }).click();
    const answer = (await (await dialogAnswered).json()) as { ok: boolean; value: unknown };
    expect(answer).toMatchObject({ ok: true, value: null });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.getByText("Chat exported").count()).toBe(0);
    expect(await page.getByText("Export failed").count()).toBe(0);
  });
});

describe("quick ask", () => {
  it("opens on the hotkey event and sends the question to the chat", async () => {
    fake.setReplyTokens(["Forty boats [1]."]);
    await gotoView("workspaces");
    const shown = await invoke<{ shown: boolean }>("show_quick_ask");
    if (!shown.shown) {
      // A host without a window (the loopback server) does not emit the event: it is handed to the page
      // through the bridge's own delivery function, in the batch form the host sends.
      expect(quickAskHandler).not.toBeNull();
      await page.evaluate((handler) => {
        const ipc = (window as unknown as { __TOVIK_IPC__: { deliverBatch(b: unknown): void } }).__TOVIK_IPC__;
        ipc.deliverBatch([["quick_ask:open", {}, [[handler, 0]]]]);
      }, quickAskHandler);
    }
    const dialog = page.getByTestId("quick-ask");
    await dialog.waitFor();
    await expect.poll(() => dialog.textContent()).toContain(workspaceName);
    await dialog.locator("textarea").fill("How many boats were in the fleet?");
    await shot("quick-ask");
    await dialog.locator("textarea").press("Enter");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => new URL(page.url()).pathname).toBe("/chat");
    await expect
      .poll(() => page.getByTestId("answer").last().textContent(), { timeout: 15000 })
      .toContain("Forty boats");
    // Sent without the conversation's earlier turns: the question is the only user or assistant message.
    const sent = fake.chatRequests[fake.chatRequests.length - 1];
    expect(sent.messages.filter((m) => m.role !== "system")).toEqual([
      { role: "user", content: "How many boats were in the fleet?" },
    ]);
    await shot("quick-ask-answer");
  });
});

describe("cancelling an index run", () => {
  it("clears the progress and reports the run as cancelled, not failed", async () => {
    await gotoView("workspaces");
    const card = page.locator(`[data-testid="workspace-card"][data-workspace="${workspaceName}"]`);
    await card.waitFor();
    fake.setEmbeddingDelay(3000);
    await card.getByRole("button", { name: "Re-index" }).click();
    const progress = card.getByTestId("index-progress");
    await progress.waitFor();
    await card.getByRole("button", { name: "Cancel" }).click();
    await progress.waitFor({ state: "detached", timeout: 15000 });
    await page.getByText("Indexing cancelled").first().waitFor();
    expect(await page.getByText("Indexing failed").count()).toBe(0);
    await card.getByTestId("index-cancelled").waitFor();
    await card.getByRole("button", { name: "Index", exact: true }).waitFor();
    await shot("index-cancelled");
    fake.setEmbeddingDelay(0);

    // A new window, as after closing and opening the program again: it has not seen the run, and the
    // index's record of it still withholds the tick beside the time of the files indexed before.
    await page.reload();
    const reopened = page.locator(`[data-testid="workspace-card"][data-workspace="${workspaceName}"]`);
    await reopened.waitFor();
    await expect.poll(() => reopened.locator("text=Files").locator("..").textContent()).toContain("3");
    expect(await reopened.getByTestId("index-cancelled").count()).toBe(0);
    expect(await reopened.getByText("never").count()).toBe(0);
    expect(await reopened.getByTestId("indexed-tick").count()).toBe(0);
    await shot("index-cancelled-reopened");
  });
});
