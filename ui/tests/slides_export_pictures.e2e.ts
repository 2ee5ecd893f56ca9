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
import { PNG_BASE64 } from "./support/slide_decks";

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
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const titled = deck(fixture.slides.slice(0, 1), { title: "Hafen – Bericht 🌊" });
    const doc = await pdfjs.getDocument({ data: new Uint8Array(await exportBytes("pdf", titled)), isEvalSupported: false }).promise;
    expect(((await doc.getMetadata()).info as { Title?: string }).Title).toBe("Hafen – Bericht 🌊");
    await doc.destroy();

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

  it("keeps an uploaded circle round in the PNG, PDF and PPTX exports, cropped as the slides crop it", async () => {
    // A 480 × 300 picture: a red circle 260 px across on blue, as a user uploads it.
    const circle = await page.evaluate(() => {
      const c = document.createElement("canvas");
      [c.width, c.height] = [480, 300];
      const g = c.getContext("2d")!;
      g.fillStyle = "#0000ff";
      g.fillRect(0, 0, 480, 300);
      g.fillStyle = "#ff0000";
      g.beginPath();
      g.arc(240, 150, 130, 0, 2 * Math.PI);
      g.fill();
      return c.toDataURL("image/png").split(",")[1];
    });
    const picture = (caption: string | null) =>
      ({ kind: "image", src: { type: "data_url", mime: "image/png", base64: circle }, caption, alt: "A red circle" }) as const;
    const layouts = [
      ["image_right", null],
      ["image_right", "Harbour light"],
      ["image_full", null],
    ] as const;
    const circles = deck(layouts.map(([layout, caption], i) => slide(`c${i}`, "Circle", { layout, blocks: [picture(caption)] })));

    /** Width over height of the red ink of a picture given as base64. */
    const redAspect = (data: string, mime: string) =>
      page.evaluate(
        async ([d, m]) => {
          const img = new Image();
          img.src = `data:${m};base64,${d}`;
          await img.decode();
          const canvas = document.createElement("canvas");
          [canvas.width, canvas.height] = [img.width, img.height];
          const ctx = canvas.getContext("2d")!;
          ctx.drawImage(img, 0, 0);
          const { data: px } = ctx.getImageData(0, 0, img.width, img.height);
          let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
          for (let y = 0; y < img.height; y++) {
            for (let x = 0; x < img.width; x++) {
              const i = (y * img.width + x) * 4;
              if (px[i] > 180 && px[i + 1] < 90 && px[i + 2] < 90) {
                [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
              }
            }
          }
          return { aspect: (x1 - x0 + 1) / (y1 - y0 + 1), width: x1 - x0 + 1 };
        },
        [data, mime] as const,
      );

    const zip = await JSZip.loadAsync(await exportBytes("png", circles));
    const pngs = Object.keys(zip.files).filter((n) => n.endsWith(".png")).sort();
    expect(pngs).toHaveLength(3);
    for (const [i, name] of pngs.entries()) {
      const png = await zip.file(name)!.async("base64");
      writeFileSync(join(shots, `slides-export-circle-${layouts[i][0]}-${i}.png`), Buffer.from(png, "base64"));
      const { aspect, width } = await redAspect(png, "image/png");
      expect(width, name).toBeGreaterThan(200);
      expect(Math.abs(aspect - 1), name).toBeLessThan(0.03);
    }

    // The PDF's pages are JPEG pictures: each is read back out of the file.
    const pdf = await exportBytes("pdf", circles);
    const text = pdf.toString("latin1");
    const jpegs = Array.from(text.matchAll(/\/Filter \/DCTDecode[^]*?stream\r?\n/g), (m) => {
      const start = m.index! + m[0].length;
      return pdf.subarray(start, text.indexOf("endstream", start)).toString("base64");
    });
    expect(jpegs).toHaveLength(3);
    for (const [i, jpeg] of jpegs.entries()) {
      const { aspect } = await redAspect(jpeg, "image/jpeg");
      expect(Math.abs(aspect - 1), `PDF page ${i + 1}`).toBeLessThan(0.03);
    }

    // In the PPTX the crop and the frame together keep the picture's proportions.
    const pptx = await JSZip.loadAsync(await exportBytes("pptx", circles));
    for (let n = 1; n <= 3; n++) {
      const xml = await pptx.file(`ppt/slides/slide${n}.xml`)!.async("string");
      const pic = xml.match(/<p:pic>[^]*?<\/p:pic>/)![0];
      const [l, r, t, b] = pic.match(/<a:srcRect l="(-?\d+)" r="(-?\d+)" t="(-?\d+)" b="(-?\d+)"/)!.slice(1).map((v) => Number(v) / 1e5);
      const [cx, cy] = pic.match(/<a:ext cx="(\d+)" cy="(\d+)"/)!.slice(1).map(Number);
      const stretch = cx / (480 * (1 - l - r)) / (cy / (300 * (1 - t - b)));
      expect(Math.abs(stretch - 1), `PPTX slide ${n}`).toBeLessThan(0.03);
    }
  });

  it("HTML: an image's caption shows inside its region, and code is drawn in the theme's mono font", async () => {
    const d = deck([
      slide("i", "Quay", {
        layout: "image_right",
        blocks: [{ kind: "image", src: { type: "data_url", mime: "image/png", base64: PNG_BASE64 }, caption: "The quay in spring", alt: "Quay" }],
      }),
      slide("c", "Code", { blocks: [{ kind: "code", language: "bash", source: "tide --harbour north" }] }),
    ]);
    const html = (await exportBytes("html", d)).toString("utf8");
    const viewer = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    try {
      await viewer.setContent(html, { waitUntil: "load" });
      const caption = await viewer.evaluate(() => {
        const fig = document.querySelector("section.active figcaption")!;
        const region = fig.closest(".slide-region")!;
        const [c, r] = [fig.getBoundingClientRect(), region.getBoundingClientRect()];
        return { height: c.height, below: c.bottom - r.bottom };
      });
      expect(caption.height).toBeGreaterThan(5);
      expect(caption.below).toBeLessThanOrEqual(0.5);
      await viewer.keyboard.press("ArrowRight");
      const fonts = await viewer.evaluate(() => {
        const code = document.querySelector("section.active .slide-code code")!;
        return [getComputedStyle(code).fontFamily, getComputedStyle(code.parentElement!).fontFamily];
      });
      expect(fonts[0]).toBe(fonts[1]);
      expect(fonts[0]).toMatch(/^"?JetBrains Mono/);
    } finally {
      await viewer.close();
    }
  });

  it("draws diagram labels in the theme's font in the PNG, PDF and PPTX pictures", async () => {
    // A monospaced body font without a fallback family: a label of narrow letters is as wide as one of wide
    // letters only when the theme's font draws it (a system font would draw the i's at a third of the M's).
    const mono: Theme = {
      ...TEST_THEME,
      palette: { ...TEST_THEME.palette, accent: "#1d4ed8", fg: "#111827" },
      typography: { ...TEST_THEME.typography, body_font: "JetBrains Mono" },
    };
    const source = "graph LR; A[iiiiiiiiii]-->B[MMMMMMMMMM]";
    const d = deck([slide("d", "Letters", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: source, cached_svg: null } })]);

    /** The widths of the label ink (the theme's text colour) left and right of the picture's middle. */
    const labelWidths = (data: string, mime: string, box: [number, number, number, number]) =>
      page.evaluate(
        async ([d64, m, [bx, by, bw, bh]]) => {
          const img = new Image();
          img.src = `data:${m};base64,${d64}`;
          await img.decode();
          const canvas = document.createElement("canvas");
          [canvas.width, canvas.height] = [img.width, img.height];
          const ctx = canvas.getContext("2d")!;
          ctx.drawImage(img, 0, 0);
          const [x0, y0, w, h] = [bx * img.width, by * img.height, bw * img.width, bh * img.height].map(Math.round);
          const { data: px } = ctx.getImageData(x0, y0, w, h);
          const spans = [
            [Infinity, -1],
            [Infinity, -1],
          ];
          for (let y = 0; y < h; y++) {
            for (let x = 0; x < w; x++) {
              const i = (y * w + x) * 4;
              if (px[i + 3] > 128 && px[i] < 60 && px[i + 1] < 60 && px[i + 2] < 80 && Math.abs(px[i + 2] - px[i]) < 40) {
                const s = spans[x < w / 2 ? 0 : 1];
                [s[0], s[1]] = [Math.min(s[0], x), Math.max(s[1], x)];
              }
            }
          }
          return spans.map(([a, b]) => b - a + 1);
        },
        [data, mime, box] as const,
      );
    const region: [number, number, number, number] = [0.06, 0.22, 0.88, 0.68];

    const zip = await JSZip.loadAsync(await exportBytes("png", d, mono));
    const png = await zip.file(Object.keys(zip.files).find((n) => n.endsWith("slide-001.png"))!)!.async("base64");
    writeFileSync(join(shots, "slides-export-diagram-mono-labels.png"), Buffer.from(png, "base64"));
    const [narrow, wide] = await labelWidths(png, "image/png", region);
    expect(wide).toBeGreaterThan(50);
    expect(narrow / wide).toBeGreaterThan(0.8);

    const pdf = await exportBytes("pdf", d, mono);
    const text = pdf.toString("latin1");
    const at = text.search(/\/Filter \/DCTDecode[^]*?stream\r?\n/);
    const start = at + text.slice(at).match(/stream\r?\n/)!.index! + text.slice(at).match(/stream\r?\n/)![0].length;
    const jpeg = pdf.subarray(start, text.indexOf("endstream", start)).toString("base64");
    const [pdfNarrow, pdfWide] = await labelWidths(jpeg, "image/jpeg", region);
    expect(pdfNarrow / pdfWide).toBeGreaterThan(0.8);

    const pptx = await JSZip.loadAsync(await exportBytes("pptx", d, mono));
    const media = Object.keys(pptx.files).filter((n) => n.startsWith("ppt/media/") && !n.endsWith("/"));
    expect(media).toHaveLength(1);
    const picture = await pptx.file(media[0])!.async("base64");
    const [pNarrow, pWide] = await labelWidths(picture, "image/png", [0, 0, 1, 1]);
    expect(pNarrow / pWide).toBeGreaterThan(0.8);
  });

  // Built-in palettes: minimal-light, minimal-dark, cyber.
  const themed = (id: string, palette: Partial<Theme["palette"]>): Theme => ({ ...TEST_THEME, id, palette: { ...TEST_THEME.palette, ...palette } });
  const THEMES: [string, Theme, { line: string; text: string }][] = [
    ["light", themed("minimal-light", { bg: "#ffffff", fg: "#0f172a", muted: "#64748b", primary: "#0f172a", accent: "#2563eb", bg_alt: "#f1f5f9" }), { line: "#2563eb", text: "#0f172a" }],
    ["dark", themed("minimal-dark", { bg: "#0b0f17", fg: "#e2e8f0", muted: "#94a3b8", primary: "#e2e8f0", accent: "#22d3ee", bg_alt: "#111826" }), { line: "#22d3ee", text: "#e2e8f0" }],
    ["cyber", themed("cyber", { bg: "#04060d", fg: "#e6f0ff", muted: "#8aa0c4", primary: "#e6f0ff", accent: "#00ffe0", bg_alt: "#0a1224" }), { line: "#00ffe0", text: "#e6f0ff" }],
  ];

  it.each(THEMES)("draws a diagram in the %s theme's colours, as SVG and in the PNG", async (_name, theme, want) => {
    const source = "graph LR; Quay[Quay]-->Customs[Customs]-->Depot[Depot]";
    const drawn = await page.evaluate(
      ([src, th]) => (window as unknown as { __drawDiagram: (s: string, t: Theme) => Promise<{ svg?: string }> }).__drawDiagram(src, th),
      [source, theme] as const,
    );
    const svg = (drawn.svg ?? "").toLowerCase();
    expect(svg).toMatch(new RegExp(`\\.flowchart-link\\{[^}]*stroke:${want.line}`));
    expect(svg).toMatch(new RegExp(`marker[^{]*\\{[^}]*fill:${want.line}`));
    expect(svg).toContain(`fill:${want.text}`);
    expect(svg).not.toContain("<foreignobject");

    // In the PNG the lines are drawn in the accent: count pixels close to it inside the diagram region.
    const d = deck([slide("d", "Flow", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: source, cached_svg: null } })]);
    const zip = await JSZip.loadAsync(await exportBytes("png", d, theme));
    const png = await zip.file(Object.keys(zip.files).find((n) => n.endsWith("slide-001.png"))!)!.async("base64");
    writeFileSync(join(shots, `slides-export-diagram-${theme.id}.png`), Buffer.from(png, "base64"));
    const counts = await page.evaluate(
      async ([data, line, text]) => {
        const img = new Image();
        img.src = `data:image/png;base64,${data}`;
        await img.decode();
        const canvas = document.createElement("canvas");
        [canvas.width, canvas.height] = [img.width, img.height];
        const ctx = canvas.getContext("2d")!;
        ctx.drawImage(img, 0, 0);
        // The diagram region: 6 % in, 22 % down, 88 % × 68 % of the slide.
        const [x0, y0, w, h] = [0.06 * img.width, 0.22 * img.height, 0.88 * img.width, 0.68 * img.height].map(Math.round);
        const { data: px } = ctx.getImageData(x0, y0, w, h);
        const hex = (c: string) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
        const near = (i: number, c: number[]) => Math.abs(px[i] - c[0]) + Math.abs(px[i + 1] - c[1]) + Math.abs(px[i + 2] - c[2]) < 60;
        let lineCount = 0;
        let textCount = 0;
        for (let i = 0; i < px.length; i += 4) {
          if (near(i, hex(line))) lineCount++;
          else if (near(i, hex(text))) textCount++;
        }
        return { lineCount, textCount };
      },
      [png, want.line, want.text] as const,
    );
    expect(counts.lineCount).toBeGreaterThan(500); // arrows and box borders
    expect(counts.textCount).toBeGreaterThan(200); // the labels
  });
});
