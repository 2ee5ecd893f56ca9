// The picture and PowerPoint exports in Chromium with the real capturer and writers: the exporter modules
// are built by Vite into a bare page served on the loopback, and a small deck with an HTML-labelled
// diagram is exported as PNG zip, PDF and PPTX.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import JSZip from "jszip";
import type { Browser, Page } from "playwright-core";
import { build, preview, type PreviewServer } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SlideDeck, Theme } from "../src/api/types";
import { deck, slide, TEST_THEME } from "../src/testing/slide_fixtures";
import { launchChromium } from "./support/app_page";

const root = resolve(__dirname, "..");
const shots = join(root, "test-results");
let out = "";
let server: PreviewServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), "tovik-export-harness-"));
  await build({
    root,
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(root, "tests/support/export_harness.html") } },
  });
  server = await preview({ root, logLevel: "warn", build: { outDir: out }, preview: { host: "127.0.0.1", port: 0, strictPort: false } });
  const base = server.resolvedUrls!.local[0];
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(["--disable-gpu", "--font-render-hinting=none"]);
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("pageerror", (e) => console.log("page error:", e.message));
  await page.goto(new URL("tests/support/export_harness.html", base).toString());
  await page.waitForFunction(() => "__harnessReady" in window);
}, 120000);

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((done) => (server ? server.httpServer.close(() => done()) : done()));
  if (out) rmSync(out, { recursive: true, force: true });
});

const exportBytes = async (format: string, d: SlideDeck, theme: Theme = TEST_THEME) =>
  Buffer.from(
    await page.evaluate(
      ([f, dk, th]) => (window as unknown as { __buildExport: (...a: unknown[]) => Promise<string> }).__buildExport(f, dk, th),
      [format, d, theme] as const,
    ),
    "base64",
  );

const pngSize = (png: Buffer) => [png.readUInt32BE(16), png.readUInt32BE(20)];

// A cached SVG with its labels in foreignObject, as Mermaid draws with HTML labels; the exports draw the
// diagram again from its source with text labels.
const htmlLabelled =
  '<svg xmlns="http://www.w3.org/2000/svg" id="old" viewBox="0 0 100 40"><foreignObject width="100" height="40">' +
  '<div xmlns="http://www.w3.org/1999/xhtml">Stale HTML label</div></foreignObject></svg>';

const fixture = deck(
  [
    slide("t", "Harbour report", {
      blocks: [
        { kind: "title", text: "Harbour report", level: 1 },
        { kind: "bullets", style: "number", items: [{ text: "Tides", icon: null, depth: 0 }, { text: "Ferries", icon: null, depth: 1 }] },
      ],
    }),
    slide("d", "Flow", {
      layout: "diagram_focus",
      diagram: { kind: "flowchart", mermaid_source: "graph LR; A[Start here]-->B[Finish line]", cached_svg: htmlLabelled },
    }),
    slide("q", "Quote", { layout: "quote_slide", blocks: [{ kind: "quote", text: "Time and tide", attribution: "Proverb" }] }),
  ],
  { title: "Harbour/report" },
);

describe("picture exports in Chromium", () => {
  it("PNG zip, PDF and PPTX of a 16:9 deck with a diagram", async () => {
    const zip = await JSZip.loadAsync(await exportBytes("png", fixture));
    const names = Object.keys(zip.files).filter((n) => !n.endsWith("/")).sort();
    expect(names).toEqual(["Harbour_report/slide-001.png", "Harbour_report/slide-002.png", "Harbour_report/slide-003.png"]);
    for (const name of names) {
      const png = await zip.file(name)!.async("nodebuffer");
      expect(pngSize(png)).toEqual([2560, 1440]);
      writeFileSync(join(shots, `slides-export-${name.split("/")[1]}`), png);
    }

    const pdf = (await exportBytes("pdf", fixture)).toString("latin1");
    expect(pdf.match(/\/Type \/Page\b/g)).toHaveLength(3);
    expect(pdf).toMatch(/\/MediaBox \[0 0 959\.97\d* 540\.\d*\]/);

    const pptx = await JSZip.loadAsync(await exportBytes("pptx", fixture));
    const media = Object.keys(pptx.files).filter((n) => n.startsWith("ppt/media/") && !n.endsWith("/"));
    expect(media).toHaveLength(1); // the diagram as a picture, not its source as text
    const diagramSlide = await pptx.file("ppt/slides/slide2.xml")!.async("string");
    expect(diagramSlide).toContain('descr="Diagram"');
    expect(diagramSlide).not.toContain("graph LR");
    writeFileSync(join(shots, "slides-export-pptx-diagram.png"), await pptx.file(media[0])!.async("nodebuffer"));
  });

  it("draws a title where the window draws it, above its accent underline, under the app's base styles", async () => {
    // The app's base styles make every image a block, as they do in the window.
    const base = await page.addStyleTag({ content: "img { display: block; vertical-align: middle; }" });
    try {
      const titled = deck([slide("t", "Harbour trade", { blocks: [{ kind: "title", text: "Harbour trade", level: 1 }] })]);
      const zip = await JSZip.loadAsync(await exportBytes("png", titled));
      const entry = Object.keys(zip.files).find((n) => n.endsWith("/slide-001.png"))!;
      const png = await zip.file(entry)!.async("base64");
      // Rows (at scale 2) holding the title's ink (primary blue) and the underline (accent amber), left part.
      const rows = await page.evaluate(async (data) => {
        const img = new Image();
        img.src = `data:image/png;base64,${data}`;
        await img.decode();
        const canvas = document.createElement("canvas");
        canvas.width = img.width;
        canvas.height = img.height;
        const ctx = canvas.getContext("2d")!;
        ctx.drawImage(img, 0, 0);
        const { data: px } = ctx.getImageData(0, 0, 1000, 500);
        const ink: number[] = [];
        const rule: number[] = [];
        for (let y = 0; y < 500; y++) {
          for (let x = 0; x < 1000; x++) {
            const i = (y * 1000 + x) * 4;
            const [r, g, b] = [px[i], px[i + 1], px[i + 2]];
            if (b > 150 && r < 120 && g < 140) ink.push(y);
            else if (r > 200 && g > 120 && g < 200 && b < 90) rule.push(y);
          }
        }
        return { inkTop: Math.min(...ink), inkBottom: Math.max(...ink), ruleTop: Math.min(...rule), ruleBottom: Math.max(...rule) };
      }, png);
      expect(rows.ruleBottom - rows.ruleTop).toBeLessThan(10); // one 3 px rule at scale 2
      // On the canvas the rule sits 8 px under the heading's box (29 px under the letters at scale 2).
      const gap = rows.ruleTop - rows.inkBottom;
      expect(gap).toBeGreaterThanOrEqual(20); // a baseline measured a line too low leaves 9
      expect(gap).toBeLessThanOrEqual(40);
    } finally {
      await base.evaluate((el) => el.remove());
    }
  });
});
