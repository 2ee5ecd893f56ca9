// The editor's Export menu in Chromium against a host of its own whose save dialogs answer from
// --save-answer, in order: the five formats written and their files checked (PDF pages and size read by
// pdf.js, the ZIP's PNGs, the HTML, the Markdown, the PPTX's slide parts); a cancelled dialog shows no
// toast; a 61-slide deck is refused as PDF before any dialog opens, and its HTML export still works; and a
// write the page asks for to a path no dialog returned (or returned and already used) is refused.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import JSZip from "jszip";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { SlideDeck } from "../src/api/types";
import { pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { startOwnHost, type OwnHost } from "./support/host_output";
import { benchDeck, fixtureDeck } from "./support/slide_decks";
import { openSlidesPage } from "./support/slides_page";

const shots = join(__dirname, "..", "test-results");
const out = mkdtempSync(join(tmpdir(), "tovik-export-menu-"));
const EXPORT_DECK = "export-menu-deck";
const BIG_DECK = "bench-forty";

// The answers of the save dialogs, in the order the tests open them ("" is a cancelled dialog); after
// the last one every dialog is cancelled.
const file = {
  pptx: join(out, "nested", "Harbour exports.pptx"),
  pdf: join(out, "Harbour exports.pdf"),
  png: join(out, "Harbour exports.zip"),
  html: join(out, "Harbour exports.html"),
  md: join(out, "Harbour exports.md"),
  big: join(out, "sixty-one.html"),
};
const ANSWERS = [file.pptx, file.pdf, file.png, file.html, file.md, "", file.big];

let host: OwnHost;
let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let url = "";
let workspaceId = "";
const invoke = pageInvoke(() => page);

/** Five slides of the shared fixture: a gradient title, columns, a diagram, an image and a table. */
function exportDeck(ws: string): SlideDeck {
  const all = fixtureDeck(ws);
  const keep = ["title-slide", "two-column", "diagram", "image-right", "table"];
  return {
    ...all,
    id: EXPORT_DECK,
    title: "Harbour exports",
    slides: all.slides.filter((s) => keep.includes(s.id)).map((s, i) => ({ ...s, index: i })),
  };
}

async function openEditor(deckId: string) {
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${deckId}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor();
}

const exportButton = () => page.getByRole("button", { name: "Export", exact: true });
const toasts = () => page.getByRole("region", { name: "Notifications" }).locator("[data-variant]");

async function dismissToasts() {
  while ((await toasts().count()) > 0) await toasts().first().getByRole("button", { name: "Dismiss" }).click();
}

/** Picks `item` in the Export menu and waits for the menu to be usable again: the export is over then,
 * and any toast it shows is already up (a toast goes up before the menu comes back). */
async function exportAs(item: string, timeout = 60000) {
  await exportButton().click();
  await page.getByRole("menuitem", { name: item }).click();
  await expect.poll(() => exportButton().isEnabled(), { timeout }).toBe(true);
}

async function exported(format: string, path: string) {
  const toast = toasts().filter({ hasText: `Exported as ${format}` });
  await toast.waitFor();
  expect(await toast.textContent()).toContain(path);
  expect(existsSync(path)).toBe(true);
  await dismissToasts();
  return readFileSync(path);
}

beforeAll(async () => {
  host = await startOwnHost(ANSWERS.flatMap((a) => ["--save-answer", a]));
  url = host.url;
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-export-menu-docs-"));
  mkdirSync(shots, { recursive: true });
  ({ browser, page, workspaceId } = await openSlidesPage({
    url,
    fakeUrl: fake.url,
    docs,
    workspaceName: "Exports",
    viewport: { width: 1440, height: 900 },
    inspectorCollapsed: true,
  }));
  for (const deck of [exportDeck(workspaceId), benchDeck(workspaceId, 40)]) {
    await invoke("slides_save", { args: { workspace_id: workspaceId, deck, take_snapshot: false } });
  }
}, 90000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  await host?.stop();
  if (docs) rmSync(docs, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
});

describe("the Export menu", () => {
  it("writes each of the five formats where the save dialog pointed", async () => {
    await openEditor(EXPORT_DECK);

    await exportAs("PowerPoint (.pptx)");
    const pptx = await JSZip.loadAsync(await exported("PPTX", file.pptx));
    const slideParts = Object.keys(pptx.files).filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).sort();
    expect(slideParts).toEqual([1, 2, 3, 4, 5].map((n) => `ppt/slides/slide${n}.xml`));
    expect(await pptx.file("ppt/slides/slide1.xml")!.async("string")).toContain("Field notes on ");

    await exportAs("PDF");
    const pdfBytes = await exported("PDF", file.pdf);
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const pdf = await pdfjs.getDocument({ data: new Uint8Array(pdfBytes), isEvalSupported: false }).promise;
    expect(pdf.numPages).toBe(5);
    for (let n = 1; n <= pdf.numPages; n++) {
      const { width, height } = (await pdf.getPage(n)).getViewport({ scale: 1 });
      expect([width / 72, height / 72].map((x) => Number(x.toFixed(3)))).toEqual([13.333, 7.5]);
    }
    await pdf.destroy();

    await exportAs("PNG (zip per slide)");
    const zip = await JSZip.loadAsync(await exported("PNG", file.png));
    const pngs = Object.keys(zip.files).filter((n) => !n.endsWith("/")).sort();
    expect(pngs).toEqual([1, 2, 3, 4, 5].map((n) => `Harbour exports/slide-00${n}.png`));
    for (const name of pngs) {
      const png = await zip.file(name)!.async("nodebuffer");
      expect(png.subarray(1, 4).toString("latin1")).toBe("PNG");
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([2560, 1440]);
    }
    writeFileSync(join(shots, "slides-export-menu-slide-003.png"), await zip.file(pngs[2])!.async("nodebuffer"));

    await exportAs("Standalone HTML");
    const html = (await exported("HTML", file.html)).toString("utf8");
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(html).toContain("<title>Harbour exports</title>");
    expect(html.match(/<section class="slide( active)?" data-index="\d+"/g)).toHaveLength(5);

    await exportAs("Markdown outline");
    const md = (await exported("MD", file.md)).toString("utf8");
    expect(md.split("\n")[0]).toBe("# Harbour exports");
    expect(md.match(/^## \d+\. .*$/gm)).toEqual([
      "## 1. Field notes on harbours",
      "## 2. Old and new",
      "## 3. How a catch is counted",
      "## 4. The quay",
      "## 5. Harbours compared",
    ]);
    expect(md).toContain("```mermaid\ngraph LR; A[Collect data]-->B[Train model]\n```");
  }, 180000);

  it("shows nothing when the save dialog is cancelled", async () => {
    await dismissToasts();
    await exportAs("Markdown outline");
    expect(await toasts().count()).toBe(0);
  });

  it("refuses a 61-slide deck as PDF before any dialog opens; its HTML export still works", async () => {
    await openEditor(BIG_DECK);
    for (let n = 41; n <= 61; n++) {
      await page.getByRole("button", { name: "Add slide" }).click();
      await page.getByText(`Slides (${n})`).waitFor();
    }
    await exportAs("PDF");
    const refusal = page.getByRole("alert").filter({ hasText: "PDF cap is 60 slides" });
    await refusal.waitFor();
    expect(await refusal.textContent()).toContain("This deck has 61. Try PNG zip or HTML.");
    await page.screenshot({ path: join(shots, "slides-export-pdf-cap.png") });
    await dismissToasts();

    // The refused PDF took no dialog answer: the next export gets the one that was next in line.
    await exportAs("Standalone HTML");
    const html = (await exported("HTML", file.big)).toString("utf8");
    expect(html.match(/<section class="slide( active)?" data-index="\d+"/g)).toHaveLength(61);

    // No answers are left: the dialog is cancelled and nothing is shown.
    await exportAs("Markdown outline");
    expect(await toasts().count()).toBe(0);
  }, 120000);

  it("refuses a write from the page to a path no save dialog returned for it", async () => {
    const unasked = join(out, "unasked.md");
    const before = readFileSync(file.md);
    for (const path of [unasked, file.md]) {
      const err = await page.evaluate((args) => {
        const ipc = (window as unknown as { __TOVIK_IPC__: { invoke(c: string, p: unknown): Promise<unknown> } }).__TOVIK_IPC__;
        return ipc.invoke("slides_export_write", { args }).then(
          () => null,
          (e: unknown) => JSON.parse(JSON.stringify(e)) as unknown,
        );
      }, { path, bytes: [35, 32, 120] });
      expect(err).toEqual({ kind: "invalid_path", message: `invalid path: ${path}` });
    }
    expect(existsSync(unasked)).toBe(false);
    expect(readFileSync(file.md)).toEqual(before);
  });
});
