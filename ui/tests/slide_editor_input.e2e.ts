// The slide editor's input paths in Chromium against the real back end: a slide list reordered by pointer
// and by keyboard is saved and comes back in that order after a reload (a pointer wiggle under 4 px is
// no drag), two lines pasted into a paragraph land as plain text, and the diagram preview renders once,
// after typing has stopped for its debounce, not on every keystroke.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { SlideDeck } from "../src/api/types";
import { deck, slide } from "../src/testing/slide_fixtures";
import { pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { openSlidesPage, pickUpSlideWithKeyboard } from "./support/slides_page";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const DECK_ID = "editor-input-deck";

let browser: Browser;
let context: BrowserContext;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";
const invoke = pageInvoke(() => page);

function inputDeck(ws: string): SlideDeck {
  return deck(
    [
      slide("s-anchor", "Harbour review", {
        blocks: [
          { kind: "title", text: "Harbour review", level: 1 },
          { kind: "paragraph", text: "Built in 1887.", emphasis: "normal" },
        ],
      }),
      slide("s-tides", "Tides"),
      slide("s-fleet", "Fleet"),
      slide("s-flow", "Flow", {
        layout: "diagram_focus",
        diagram: { kind: "flowchart", mermaid_source: "graph LR; Dock-->Sea", cached_svg: null },
      }),
    ],
    { id: DECK_ID, workspace_id: ws, title: "Editor input", theme_id: "minimal-light", created_at: Date.now(), updated_at: Date.now() },
  );
}

async function openEditor() {
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${DECK_ID}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor();
}

const rail = () => page.getByTestId("slide-rail").getByTestId("thumbnail-select");
const order = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="thumbnail-item"]')].map((li) => li.querySelector("[data-thumbnail]")?.getAttribute("data-thumbnail")),
  );
const stored = () => invoke<SlideDeck>("slides_get", { args: { workspace_id: workspaceId, id: DECK_ID } });

async function saveWithKeys() {
  await page.keyboard.press("Control+s");
  await page.getByText("Saved", { exact: true }).waitFor();
  await page.getByText("Unsaved").waitFor({ state: "detached" });
}

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-editor-input-docs-"));
  mkdirSync(shots, { recursive: true });
  ({ browser, page, workspaceId } = await openSlidesPage({
    url,
    fakeUrl: fake.url,
    docs,
    workspaceName: "Editor input",
    viewport: { width: 1440, height: 900 },
  }));
  context = page.context();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(url).origin });
  await invoke("slides_save", { args: { workspace_id: workspaceId, deck: inputDeck(workspaceId), take_snapshot: false } });
}, 60000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("slide order in the thumbnail rail", () => {
  it("a pointer drag and a keyboard drag are saved and come back after a reload", async () => {
    await openEditor();
    expect(await order()).toEqual(["s-anchor", "s-tides", "s-fleet", "s-flow"]);
    const first = page.getByTestId("thumbnail-item").first();

    // Pressed and moved by 3 px: no drag starts, nothing moves and nothing becomes an undo step.
    const one = (await page.getByRole("button", { name: "Drag slide 1" }).boundingBox())!;
    await page.mouse.move(one.x + 5, one.y + 5);
    await page.mouse.down();
    await page.mouse.move(one.x + 5, one.y + 8, { steps: 3 });
    expect(await first.evaluate((li) => [(li as HTMLElement).style.opacity, (li as HTMLElement).style.transform])).toEqual(["1", ""]);
    await page.mouse.up();
    expect(await order()).toEqual(["s-anchor", "s-tides", "s-fleet", "s-flow"]);
    expect(await page.getByRole("button", { name: "Undo" }).isDisabled()).toBe(true);

    // Past 4 px it is a drag: the last slide is carried to the top, drawn at half opacity on the way.
    const four = (await page.getByRole("button", { name: "Drag slide 4" }).boundingBox())!;
    await page.mouse.move(four.x + 5, four.y + 5);
    await page.mouse.down();
    await page.mouse.move(four.x + 5, four.y + 11, { steps: 3 });
    await expect.poll(() => page.getByTestId("thumbnail-item").nth(3).evaluate((li) => (li as HTMLElement).style.opacity)).toBe("0.5");
    await page.mouse.move(one.x + 5, one.y + 5, { steps: 12 });
    await page.mouse.up();
    await expect.poll(order).toEqual(["s-flow", "s-anchor", "s-tides", "s-fleet"]);

    // The keyboard carries the second slide two places down.
    await pickUpSlideWithKeyboard(page, 2);
    // Each step waits for the slide it passed to make way, as a hand on the keys would.
    // A slow host or a loaded machine can take longer than the poll's usual second to draw the move.
    const step = { timeout: 10000 };
    const movedUp = (n: number) => () =>
      page.getByTestId("thumbnail-item").nth(n).evaluate((li) => /translate3d\(0px, -\d/.test((li as HTMLElement).style.transform));
    await page.keyboard.press("ArrowDown");
    await expect.poll(movedUp(2), step).toBe(true);
    await page.keyboard.press("ArrowDown");
    await expect.poll(movedUp(3), step).toBe(true);
    await page.keyboard.press("Space");
    await expect.poll(order, step).toEqual(["s-flow", "s-tides", "s-fleet", "s-anchor"]);
    await page.getByText("Unsaved").waitFor();

    await saveWithKeys();
    const saved = await stored();
    expect(saved.slides.map((s) => [s.id, s.index])).toEqual([
      ["s-flow", 0],
      ["s-tides", 1],
      ["s-fleet", 2],
      ["s-anchor", 3],
    ]);

    await page.reload();
    await openEditor();
    expect(await order()).toEqual(["s-flow", "s-tides", "s-fleet", "s-anchor"]);
    await rail().nth(3).click();
    await page.locator('.slide-canvas[id="slide-canvas-s-anchor"]').waitFor();
    await page.getByText("4/4").waitFor();
    await page.screenshot({ path: join(shots, "slide-editor-reordered.png") });
  });
});

describe("pasting into a rich-text block", () => {
  it("two lines copied with markup land as two lines of plain text", async () => {
    await rail().nth(3).click();
    const paragraph = page.getByRole("textbox", { name: "Paragraph" });
    await paragraph.click();
    await page.keyboard.press("Control+a");
    // The clipboard holds the lines as HTML with markup and handlers, and as plain text.
    await page.evaluate(async () => {
      const html =
        '<b style="color:red">Cod and herring</b><br><span onclick="window.__pwned=1">Landed at <i>dawn</i></span><img src=x onerror="window.__pwned=2">';
      await navigator.clipboard.write([
        new ClipboardItem({
          "text/html": new Blob([html], { type: "text/html" }),
          "text/plain": new Blob(["Cod and herring\nLanded at dawn"], { type: "text/plain" }),
        }),
      ]);
    });
    await page.keyboard.press("Control+v");
    await expect.poll(() => paragraph.evaluate((el) => el.innerHTML)).toBe("Cod and herring<br>Landed at dawn");
    const drawn = page.locator('.slide-canvas[id="slide-canvas-s-anchor"] [data-block="paragraph"]');
    await expect.poll(() => drawn.locator("p").evaluate((el) => el.innerHTML)).toBe("Cod and herring<br>Landed at dawn");
    expect(await drawn.locator("b, i, u, span, img").count()).toBe(0);
    expect(await drawn.evaluate((el) => (el as HTMLElement).innerText)).toBe("Cod and herring\nLanded at dawn");
    await page.screenshot({ path: join(shots, "slide-editor-pasted.png") });

    await saveWithKeys();
    const block = (await stored()).slides[3].blocks[1];
    expect(block).toEqual({ kind: "paragraph", text: "Cod and herring<br>Landed at dawn", emphasis: "normal" });
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned ?? null)).toBeNull();
  });
});

describe("the diagram preview", () => {
  it("renders once, after typing has stopped for 300 ms, not on every keystroke", async () => {
    await rail().nth(0).click();
    await page.getByRole("tab", { name: "Diagram" }).click();
    const preview = page.locator('[role="tabpanel"] [data-mermaid]');
    // First showing: no cached picture, so the source is drawn (and Mermaid loaded) once.
    await preview.locator("svg").getByText("Dock").waitFor({ timeout: 15000 });
    const source = page.getByRole("textbox", { name: "Mermaid source" });
    await source.click();
    await page.keyboard.press("Control+End");

    await page.evaluate(() => {
      const w = window as unknown as { __keys: number[]; __renders: { at: number; text: string }[] };
      w.__keys = [];
      w.__renders = [];
      window.addEventListener("keydown", () => w.__keys.push(performance.now()), true);
      const panel = document.querySelector('[role="tabpanel"][data-state="active"]')!;
      new MutationObserver((records) => {
        for (const r of records) {
          for (const node of r.addedNodes) {
            if (node instanceof SVGSVGElement && (r.target as Element).closest("[data-mermaid]")) {
              w.__renders.push({ at: performance.now(), text: node.textContent ?? "" });
            }
          }
        }
      }).observe(panel, { childList: true, subtree: true });
    });
    // 80 ms between keys: each keystroke restarts the 300 ms wait.
    await source.pressSequentially("-->Harbour", { delay: 80 });
    await preview.locator("svg").getByText("Harbour").waitFor({ timeout: 10000 });
    // A check that nothing more happens: a second drawing would come within the 300 ms wait after some
    // keystroke, and no event marks its absence, so the page is given twice that before the count.
    await page.waitForTimeout(600);
    const { keys, renders } = await page.evaluate(() => {
      const w = window as unknown as { __keys: number[]; __renders: { at: number; text: string }[] };
      return { keys: w.__keys, renders: w.__renders };
    });
    expect(keys).toHaveLength("-->Harbour".length);
    const lastKey = keys[keys.length - 1];
    expect(renders.filter((r) => r.at < lastKey)).toEqual([]);
    expect(renders).toHaveLength(1);
    expect(renders[0].text).toContain("Harbour");
    const after = renders[0].at - lastKey;
    console.log(`diagram preview drawn ${after.toFixed(0)} ms after the last keystroke`);
    expect(after).toBeGreaterThanOrEqual(295);
    expect(after).toBeLessThan(2000);
    // The rendered picture is kept in the slide, so the canvas draws it too.
    await page.locator('.slide-canvas[id="slide-canvas-s-flow"] [data-block="diagram"] svg').getByText("Harbour").waitFor();
    await page.screenshot({ path: join(shots, "slide-editor-diagram.png") });
  });
});
