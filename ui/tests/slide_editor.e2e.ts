// The slide editor in Chromium against the real back end: one burst of typing is one undo step, a table
// without columns blocks saving, a fixed deck saves and its snapshot restores after a confirmation, an
// oversized image is refused, and the collapsed panels survive a reload. Screenshots in light and dark.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { Slide, SlideDeck } from "../src/api/types";
import { pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { openSlidesPage, pickUpSlideWithKeyboard } from "./support/slides_page";
import { pageAtRest } from "./support/still_page";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const DECK_ID = "editor-deck";

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";
const invoke = pageInvoke(() => page);

function slide(id: string, layout: Slide["layout"], blocks: Slide["blocks"]): Slide {
  return { id, index: 0, layout, blocks, speaker_notes: "", diagram: null, background: null, citations: [], status: { status: "ok" } };
}

function editorDeck(ws: string): SlideDeck {
  const now = Date.now();
  return {
    id: DECK_ID,
    workspace_id: ws,
    title: "Harbour review",
    subtitle: null,
    description: "A deck for the editor test.",
    theme_id: "minimal-light",
    aspect_ratio: "widescreen16x9",
    language: "auto",
    audience: "general audience",
    slides: [
      slide("s-title", "title_and_content", [
        { kind: "title", text: "Start", level: 1 },
        { kind: "bullets", style: "disc", items: [{ text: "Boats", depth: 0, icon: null }] },
      ]),
      slide("s-table", "comparison_table", [
        { kind: "title", text: "Fleet", level: 1 },
        { kind: "table", headers: ["Boat", "Crew"], rows: [["Gull", "4"], ["Tern", "6"]] },
      ]),
      slide("s-image", "image_right", [
        { kind: "title", text: "Lighthouse", level: 1 },
        { kind: "paragraph", text: "Built in 1887.", emphasis: "normal" },
        { kind: "image", src: { type: "ai_suggestion", query: "old lighthouse" }, caption: null, alt: "" },
      ]),
    ].map((s, i) => ({ ...s, index: i })),
    citations: [],
    user_prompt: "",
    generation_options: {
      focus: "",
      target_slides: null,
      tone: "clear",
      audience: "general audience",
      language: "auto",
      theme_id: "minimal-light",
      aspect_ratio: "widescreen16x9",
      include_diagrams: false,
      include_image_suggestions: false,
      density: "balanced",
    },
    draft: true,
    version: 1,
    created_at: now,
    updated_at: now,
  };
}

async function openEditor() {
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${DECK_ID}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor();
}

const rail = () => page.getByTestId("slide-rail").getByTestId("thumbnail-select");
const canvasTitle = () => page.locator('.slide-canvas[id^="slide-canvas-"] [data-block="title"]').first();

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-editor-docs-"));
  mkdirSync(shots, { recursive: true });
  ({ browser, page, workspaceId } = await openSlidesPage({
    url,
    fakeUrl: fake.url,
    docs,
    workspaceName: "Editor fixture",
    viewport: { width: 1440, height: 900 },
  }));
  await invoke("slides_save", { args: { workspace_id: workspaceId, deck: editorDeck(workspaceId), take_snapshot: false } });
}, 60000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("the slide editor", () => {
  it("undoes a burst of typing in one step", async () => {
    await openEditor();
    const field = page.getByRole("textbox", { name: "Slide title" });
    await field.click();
    await page.keyboard.press("End");
    await page.keyboard.type("ed now");
    await canvasTitle().getByText("Started now").waitFor();
    await page.getByText("Unsaved").waitFor();
    await page.keyboard.press("Control+z");
    await canvasTitle().getByText("Start", { exact: true }).waitFor();
    expect(await field.textContent()).toBe("Start");
    expect(await page.getByRole("button", { name: "Undo" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Redo" }).isDisabled()).toBe(false);
  });

  it("blocks saving a table without columns, then saves the fix and restores the snapshot", async () => {
    await rail().nth(1).click();
    await page.locator('[data-block-editor="table"]').click({ position: { x: 5, y: 5 } });
    await page.getByTitle("Remove column 2").click();
    await page.getByTitle("Remove column 1").click();
    const bar = page.getByTestId("validation-bar");
    await bar.getByText("1 error · Table must have between 1 and 6 columns.").waitFor();
    // The image slide's blank alt text is a warning, which never blocks saving.
    await bar.getByText("1 warning · Image alt text is required for accessibility.").waitFor();
    const save = page.getByRole("button", { name: "Save" });
    expect(await save.isDisabled()).toBe(true);
    expect(await save.getAttribute("title")).toBe("Fix errors first");
    await page.keyboard.press("Control+s");
    await page.getByText("Fix errors before saving").waitFor();
    await page.screenshot({ path: join(shots, "slide-editor-errors.png") });

    await page.getByTitle("Add column").click();
    await bar.getByText("error").waitFor({ state: "detached" });
    await save.click();
    await page.getByText("Saved", { exact: true }).waitFor();
    expect(await page.getByText("Unsaved").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Undo" }).isDisabled()).toBe(true);
    expect(await rail().first().getAttribute("aria-current")).toBe("true");

    await page.getByRole("tab", { name: "History" }).click();
    const entries = page.getByTestId("history-list").locator("li");
    await expect.poll(() => entries.count()).toBeGreaterThan(0);
    await entries.first().getByText("Harbour review").waitFor();
    await entries.first().getByText("3 slides").waitFor();
    // The loopback host has no native dialogs: the page's confirmation answers yes, as the window does.
    await page.evaluate(() => {
      const w = window as unknown as { confirm: (m: string) => Promise<boolean>; __asked?: string };
      w.confirm = (m) => {
        w.__asked = m;
        return Promise.resolve(true);
      };
    });
    await entries.first().getByRole("button", { name: "Restore" }).click();
    await page.getByText("Snapshot restored").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __asked?: string }).__asked)).toBe(
      'Restore "Harbour review" (3 slides)? The current version will be saved as a snapshot first.',
    );
    await rail().nth(1).click();
    await page.locator('.slide-canvas[id="slide-canvas-s-table"]').getByText("Crew").waitFor();
    const restored = await invoke<SlideDeck>("slides_get", { args: { workspace_id: workspaceId, id: DECK_ID } });
    expect((restored.slides[1].blocks[1] as { headers: string[] }).headers).toEqual(["Boat", "Crew"]);
  });

  it("refuses an image over 4 MB with the cap message", async () => {
    await rail().nth(2).click();
    await page.locator('[data-block-editor="image"]').click({ position: { x: 20, y: 20 } });
    await page.getByText("Add alt text before saving so screen readers can describe this image.").waitFor();
    await page.locator('input[type="file"]').setInputFiles({
      name: "big.png",
      mimeType: "image/png",
      buffer: Buffer.alloc(5 * 1024 * 1024, 1),
    });
    await page.getByText("big.png exceeds the 4 MB cap. Use a smaller image.").waitFor();
    await page.locator('[data-block-editor="image"]').getByText("AI suggestion").waitFor();
    await page.screenshot({ path: join(shots, "slide-editor-light.png") });
  });

  it("reorders the slide list by keyboard and by pointer, and adds, duplicates and deletes slides", async () => {
    const order = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="thumbnail-item"]')].map((li) => li.querySelector("[data-thumbnail]")?.getAttribute("data-thumbnail")),
      );
    expect(await order()).toEqual(["s-title", "s-table", "s-image"]);
    await pickUpSlideWithKeyboard(page, 1);
    await page.keyboard.press("ArrowDown");
    await expect
      .poll(() => page.getByTestId("thumbnail-item").first().evaluate((li) => (li as HTMLElement).style.transform))
      .toContain("translate");
    await page.keyboard.press("Space");
    await expect.poll(order).toEqual(["s-table", "s-title", "s-image"]);
    // A pointer drag starts only after 4 px of movement.
    const handle = await page.getByRole("button", { name: "Drag slide 3" }).boundingBox();
    const target = await page.getByRole("button", { name: "Drag slide 1" }).boundingBox();
    await page.mouse.move(handle!.x + 5, handle!.y + 5);
    await page.mouse.down();
    await page.mouse.move(handle!.x + 5, handle!.y + 8);
    await page.mouse.move(target!.x + 5, target!.y + 5, { steps: 12 });
    await page.mouse.up();
    await expect.poll(order).toEqual(["s-image", "s-table", "s-title"]);
    await page.getByRole("button", { name: "Add slide" }).click();
    await page.getByText("Slides (4)").waitFor();
    await page.getByRole("button", { name: "Duplicate slide" }).first().click();
    await page.getByText("Slides (5)").waitFor();
    await page.getByRole("button", { name: "Delete slide" }).first().click();
    await page.getByText("Slides (4)").waitFor();
  });

  it("keeps the collapsed panels across a reload", async () => {
    await page.getByRole("button", { name: "Hide slide list" }).click();
    await page.getByRole("button", { name: "Hide inspector" }).click();
    // The same reload brings up the dark theme for its screenshot.
    await invoke("update_settings", { args: { patch: { ui: { theme: "dark" } } } });
    await page.reload();
    await openEditor();
    await page.getByRole("button", { name: "Show slide list" }).waitFor();
    await page.getByRole("button", { name: "Show inspector" }).waitFor();
    expect(await page.getByTitle("3 slides").count()).toBe(1);
    const widths = await page.evaluate(() =>
      ["slides-column", "inspector-column"].map((id) => document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect().width),
    );
    expect(widths.map(Math.round)).toEqual([44, 44]);
    await page.getByRole("button", { name: "Show slide list" }).click();
    await page.getByRole("button", { name: "Show inspector" }).click();
    await rail().nth(1).click();
    await page.locator('[data-block-editor="table"]').click({ position: { x: 5, y: 5 } });
    await page.getByRole("tab", { name: "Content" }).click();
    await page.getByRole("tab", { name: "Content", selected: true }).waitFor();
    await pageAtRest(page);
    await page.screenshot({ path: join(shots, "slide-editor-dark.png") });
    await invoke("update_settings", { args: { patch: { ui: { theme: "light" } } } });
  });
});
