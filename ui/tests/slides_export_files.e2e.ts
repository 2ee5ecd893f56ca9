// The five export files of an eight-slide deck (a diagram, a table, an image slide, notes, citations
// whose snippets hold line breaks) on a dark and a light theme, written through the editor's Export menu
// against a host of its own, and checked as other programs read them: the PPTX's diagram picture has a
// transparent ground, its table rows are as tall as their text, its body texts sit at the top and its
// notes are one paragraph a line; the HTML has a real language tag and its fonts inside, draws with them
// offline in Chromium and centres its diagram; the Markdown keeps every footnote on one line. With
// TOVIK_EXPORT_KEEP set to a folder the files are copied there (to look at them in LibreOffice, pandoc).
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import JSZip from "jszip";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Slide, SlideBlock, SlideDeck } from "../src/api/types";
import { deck as deckOf } from "../src/testing/slide_fixtures";
import { pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";
import { startOwnHost, type OwnHost } from "./support/host_output";
import { PNG_BASE64 } from "./support/slide_decks";
import { openSlidesPage } from "./support/slides_page";

const out = mkdtempSync(join(tmpdir(), "tovik-export-files-"));
const THEMES = ["minimal-dark", "minimal-light"] as const;
const FORMATS = [
  ["PowerPoint (.pptx)", "PPTX", "pptx"],
  ["PDF", "PDF", "pdf"],
  ["PNG (zip per slide)", "PNG", "zip"],
  ["Standalone HTML", "HTML", "html"],
  ["Markdown outline", "MD", "md"],
] as const;
const fileOf = (theme: string, ext: string) => join(out, `harbour-${theme}.${ext}`);
const ANSWERS = THEMES.flatMap((t) => FORMATS.map(([, , ext]) => fileOf(t, ext)));

let host: OwnHost;
let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";
const invoke = pageInvoke(() => page);

function slide(id: string, layout: Slide["layout"], blocks: SlideBlock[], extra: Partial<Slide> = {}): Slide {
  return { id, index: 0, layout, blocks, speaker_notes: "", diagram: null, background: null, citations: [], status: { status: "ok" }, ...extra };
}
const title = (text: string): SlideBlock => ({ kind: "title", text, level: 1 });
const para = (text: string): SlideBlock => ({ kind: "paragraph", text, emphasis: "normal" });

/** Eight slides; the diagram has no cached picture, so the export draws it from its source. */
function harbourDeck(theme: string): SlideDeck {
  return deckOf(
    [
      slide("s1", "title_slide", [title("Harbour report"), { kind: "subtitle", text: "Tides, trade and the quay" }], {
        speaker_notes: "Welcome everyone.\nThis deck covers three harbours.\n\nQuestions at the end.",
      }),
      slide("s2", "title_and_content", [title("Why harbours matter"), para("Harbours shelter ships, move goods and shape the towns around them.")], {
        citations: [0, 1],
        speaker_notes: "Start with the towns.",
      }),
      slide("s3", "diagram_focus", [title("How a catch is counted")], {
        diagram: { kind: "flowchart", mermaid_source: "graph LR; A[Collect data]-->B[Weigh the catch]-->C[Report]", cached_svg: null },
      }),
      slide("s4", "comparison_table", [
        title("Harbours compared"),
        { kind: "table", headers: ["Harbour", "Depth", "Berths"], rows: [["North", "12 m", "40"], ["South", "4 m", "18"]] },
      ]),
      slide("s5", "image_right", [
        title("The quay"),
        para("The quay was rebuilt in stone after the storm of 1953."),
        { kind: "image", src: { type: "data_url", mime: "image/png", base64: PNG_BASE64 }, caption: "The quay in spring", alt: "Quay" },
      ], { citations: [2] }),
      slide("s6", "image_full", [
        { kind: "image", src: { type: "ai_suggestion", query: "fishing boats at dawn" }, caption: null, alt: "" },
        title("At dawn"),
      ]),
      slide("s7", "stats_highlight", [
        title("In numbers"),
        { kind: "stats", items: [{ value: "40", label: "boats in 1900", trend: "down" }, { value: "6", label: "trawlers today", trend: "up" }] },
      ]),
      slide("s8", "closing", [title("Thank you"), { kind: "subtitle", text: "Questions welcome" }]),
    ],
    {
      id: `harbour-${theme}`,
      workspace_id: workspaceId,
      title: `Harbour ${theme}`,
      theme_id: theme,
      language: "auto",
      citations: [
        { n: 1, file_path: join(docs, "reports", "harbour.pdf"), page: 3, chunk_id: "c1", snippet: "Contents\n\n1. Tides\n2. Trade\n\n3. The quay" },
        { n: 2, file_path: join(docs, "notes.md"), page: null, chunk_id: "c2", snippet: "Harbours shelter\r\nships." },
        { n: 3, file_path: join(docs, "quay.txt"), page: null, chunk_id: "c3", snippet: "Rebuilt in 1953." },
      ],
    },
  );
}

const exportButton = () => page.getByRole("button", { name: "Export", exact: true });
const toasts = () => page.getByRole("region", { name: "Notifications" }).locator("[data-variant]");

async function exportAll(theme: string) {
  await page.goto(new URL("slides", host.url).toString());
  await page.locator(`[data-deck="harbour-${theme}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor();
  for (const [item, name, ext] of FORMATS) {
    await exportButton().click();
    await page.getByRole("menuitem", { name: item }).click();
    const toast = toasts().filter({ hasText: `Exported as ${name}` });
    await toast.waitFor({ timeout: 60000 });
    expect(await toast.textContent()).toContain(fileOf(theme, ext));
    while ((await toasts().count()) > 0) await toasts().first().getByRole("button", { name: "Dismiss" }).click();
    await page.getByRole("button", { name: "Export", exact: true, disabled: false }).waitFor();
  }
}

beforeAll(async () => {
  host = await startOwnHost(ANSWERS.flatMap((a) => ["--save-answer", a]));
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-export-files-docs-"));
  ({ browser, page, workspaceId } = await openSlidesPage({
    url: host.url,
    fakeUrl: fake.url,
    docs,
    workspaceName: "Harbours",
    viewport: { width: 1440, height: 900 },
    inspectorCollapsed: true,
  }));
  for (const theme of THEMES) {
    await invoke("slides_save", { args: { workspace_id: workspaceId, deck: harbourDeck(theme), take_snapshot: false } });
  }
  for (const theme of THEMES) await exportAll(theme);
  if (process.env.TOVIK_EXPORT_KEEP) {
    mkdirSync(process.env.TOVIK_EXPORT_KEEP, { recursive: true });
    cpSync(out, process.env.TOVIK_EXPORT_KEEP, { recursive: true });
  }
}, 300000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  await host?.stop();
  if (docs) rmSync(docs, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
});

/** The alpha of a PNG's four corners and its centre's, decoded by the browser. */
async function cornerAlpha(png: Buffer): Promise<{ corners: number[]; opaque: number }> {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext("2d")!;
    g.drawImage(bitmap, 0, 0);
    const { data } = g.getImageData(0, 0, bitmap.width, bitmap.height);
    const at = (x: number, y: number) => data[(y * bitmap.width + x) * 4 + 3];
    const [w, h] = [bitmap.width - 1, bitmap.height - 1];
    let opaque = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) opaque++;
    return { corners: [at(0, 0), at(w, 0), at(0, h), at(w, h)], opaque };
  }, png.toString("base64"));
}

describe.each(THEMES)("the exports of an eight-slide deck on %s", (theme) => {
  it("PPTX: a see-through diagram, rows sized to their text, top-aligned text, notes a paragraph a line", async () => {
    const zip = await JSZip.loadAsync(readFileSync(fileOf(theme, "pptx")));
    const part = (name: string) => zip.file(name)!.async("string");
    const diagramSlide = await part("ppt/slides/slide3.xml");
    const rel = diagramSlide.match(/<p:pic>.*?descr="Diagram".*?r:embed="(rId\d+)"/)![1];
    const rels = await part("ppt/slides/_rels/slide3.xml.rels");
    const media = rels.match(new RegExp(`Id="${rel}"[^>]*Target="\\.\\./media/([^"]+)"`))![1];
    const png = await zip.file(`ppt/media/${media}`)!.async("nodebuffer");
    expect(png[25]).toBe(6); // colour type RGBA
    const alpha = await cornerAlpha(png);
    expect(alpha.corners).toEqual([0, 0, 0, 0]);
    expect(alpha.opaque).toBeGreaterThan(1000); // the diagram itself is drawn

    const table = await part("ppt/slides/slide4.xml");
    const rows = Array.from(table.matchAll(/<a:tr h="(\d+)">/g), (m) => Number(m[1]) / 914400);
    expect(rows).toHaveLength(3);
    for (const h of rows) expect(h).toBeLessThan(0.4); // not the region's 5.1 in shared out

    const image = await part("ppt/slides/slide5.xml");
    const body = Array.from(image.matchAll(/<p:sp>.*?<\/p:sp>/gs), (m) => m[0]).find((sp) => sp.includes("rebuilt in stone"))!;
    expect(body).toMatch(/<a:bodyPr[^>]*anchor="t"/);

    const notes = await part("ppt/notesSlides/notesSlide1.xml");
    const paragraphs = Array.from(notes.match(/name="Notes Placeholder.*?<\/p:txBody>/s)![0].matchAll(/<a:p>(.*?)<\/a:p>/gs), (m) =>
      Array.from(m[1].matchAll(/<a:t>([^<]*)<\/a:t>/g), (t) => t[1]).join(""),
    );
    expect(paragraphs).toEqual(["Welcome everyone.", "This deck covers three harbours.", "", "Questions at the end."]);
  });

  it("HTML: no lang for an automatic language, its fonts inside, drawn with them offline, diagram centred", async () => {
    const html = readFileSync(fileOf(theme, "html"), "utf8");
    expect(html).toMatch(/^<!doctype html>\n<html>\n/);
    const faces = html.match(/@font-face \{[^}]*\}/g) ?? [];
    expect(faces.some((f) => f.includes('"Inter"') && f.includes("font-weight: 700") && f.includes("url(data:font/woff2;base64,"))).toBe(true);
    expect(faces.some((f) => f.includes('"JetBrains Mono"'))).toBe(true);
    expect(html).not.toMatch(/url\((?!data:)[^)]*\.woff2?\)/);

    const file = fileOf(theme, "html");
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, offline: true });
    const viewer = await context.newPage();
    await viewer.route(/^(?!file:|data:)/, (route) => route.abort());
    await viewer.goto(pathToFileURL(file).toString(), { waitUntil: "load" });
    const loaded = await viewer.evaluate(async () => {
      await document.fonts.ready;
      return [document.fonts.check("700 36px Inter"), document.fonts.check("400 18px Inter")];
    });
    expect(loaded).toEqual([true, true]);
    await viewer.keyboard.press("ArrowRight");
    await viewer.keyboard.press("ArrowRight");
    expect(await viewer.locator("#controls").textContent()).toBe("3 / 8");
    const [region, svg] = await Promise.all([
      viewer.locator("section.slide.active .slide-region:has(svg)").boundingBox(),
      viewer.locator("section.slide.active .slide-region svg").first().boundingBox(),
    ]);
    const centre = (b: { x: number; y: number; width: number; height: number }) => [b.x + b.width / 2, b.y + b.height / 2];
    const [rc, sc] = [centre(region!), centre(svg!)];
    expect(Math.abs(rc[0] - sc[0])).toBeLessThan(2);
    expect(Math.abs(rc[1] - sc[1])).toBeLessThan(2);
    await viewer.screenshot({ path: join(out, `html-${theme}-diagram.png`) });
    await context.close();
  });

  it("Markdown: every footnote on one line, files shown as the workspace shows them, images a reader accepts", async () => {
    const md = readFileSync(fileOf(theme, "md"), "utf8");
    expect(md.split("\n").filter((l) => l.startsWith("[^"))).toEqual([
      "[^1]: reports/harbour.pdf (p.3) — Contents 1. Tides 2. Trade 3. The quay",
      "[^2]: notes.md — Harbours shelter ships.",
      "[^3]: quay.txt — Rebuilt in 1953.",
    ]);
    expect(md).toContain("*Quay (embedded image)* (The quay in spring)");
    expect(md).toContain("*Image (AI suggestion: fishing boats at dawn)*");
    expect(md).not.toContain("((");
  });

  it("PDF: one page a slide", async () => {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const pdf = await pdfjs.getDocument({ data: new Uint8Array(readFileSync(fileOf(theme, "pdf"))), isEvalSupported: false }).promise;
    expect(pdf.numPages).toBe(8);
    await pdf.destroy();
    const zip = await JSZip.loadAsync(readFileSync(fileOf(theme, "zip")));
    expect(Object.keys(zip.files).filter((n) => n.endsWith(".png"))).toHaveLength(8);
    writeFileSync(join(out, `png-${theme}-slide-003.png`), await zip.file(/slide-003\.png$/)[0].async("nodebuffer"));
  });
});
