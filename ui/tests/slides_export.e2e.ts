// The standalone HTML export opened in Chromium: a deck and theme full of markup and script run nothing,
// and the page's own navigation works. The HTML is built in Node over a jsdom document, as the page
// builds it over its own.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { pathToFileURL } from "node:url";
import { join } from "node:path";
import { JSDOM } from "jsdom";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SlideDeck, Theme } from "../src/api/types";
import { launchChromium } from "./support/app_page";

const shots = join(__dirname, "..", "test-results");
let browser: Browser;
let exportHtml: (deck: SlideDeck, theme: Theme) => string;
let fixtures: typeof import("../src/testing/slide_fixtures");

beforeAll(async () => {
  const dom = new JSDOM("<!doctype html><html><body></body></html>");
  const g = globalThis as Record<string, unknown>;
  for (const name of ["window", "document", "DOMParser", "Node", "Element", "DocumentFragment", "HTMLElement", "XMLSerializer"]) {
    g[name] = name === "window" ? dom.window : (dom.window as unknown as Record<string, unknown>)[name];
  }
  ({ exportHtml } = await import("../src/lib/slides/export_html"));
  fixtures = await import("../src/testing/slide_fixtures");
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(["--disable-gpu"]);
});

afterAll(async () => {
  await browser?.close();
});

describe("standalone HTML export in Chromium", () => {
  it("runs nothing from the deck or the theme and pages with the keys", async () => {
    const { deck, slide, TEST_THEME } = fixtures;
    const theme: Theme = {
      ...TEST_THEME,
      typography: { ...TEST_THEME.typography, body_font: "Inter, </style><script>window.__ran.push('font')</script>" },
    };
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 60" onload="window.__ran.push(\'svg onload\')">' +
      "<script>window.__ran.push('svg script')</script><text x='10' y='30'>Diagram label</text></svg>";
    const hostile = deck(
      [
        slide("h1", "x", {
          background: { kind: "solid", value: 'red" onload="window.__ran.push(\'bg\')', overlay_alpha: 0 },
          blocks: [
            { kind: "title", text: "</title><script>window.__ran.push('title')</script><img src=x onerror=\"window.__ran.push('img')\">", level: 1 },
            { kind: "paragraph", text: "<iframe srcdoc=\"<script>parent.__ran.push('iframe')</script>\"></iframe>plain", emphasis: "normal" },
          ],
        }),
        slide("h2", "Diagram", {
          layout: "diagram_focus",
          diagram: { kind: "flowchart", mermaid_source: "graph TD; A-->B", cached_svg: svg },
        }),
      ],
      { title: "</title><script>window.__ran.push('deck title')</script>" },
    );
    const html = exportHtml(hostile, theme);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.addInitScript(() => ((window as unknown as { __ran: string[] }).__ran = []));
    const dir = mkdtempSync(join(tmpdir(), "tovik-export-html-"));
    const file = join(dir, "deck.html");
    writeFileSync(file, html);
    await page.goto(pathToFileURL(file).toString(), { waitUntil: "load" });
    rmSync(dir, { recursive: true, force: true });
    // A check that nothing runs: a handler could still fire after the load (a failed image, an animation's
    // start), and nothing marks that none will, so the page gets a moment before it is read.
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { __ran: string[] }).__ran)).toEqual([]);
    expect(dialogs).toEqual([]);
    expect(await page.title()).toBe("</title><script>window.__ran.push('deck title')</script>");
    expect(await page.locator("#controls").textContent()).toBe("1 / 2");
    await page.screenshot({ path: join(shots, "slides-export-html-1.png") });
    await page.keyboard.press("ArrowRight");
    expect(await page.locator("#controls").textContent()).toBe("2 / 2");
    expect(await page.locator("section.slide.active svg text").textContent()).toBe("Diagram label");
    await page.screenshot({ path: join(shots, "slides-export-html-2.png") });
    await page.keyboard.press("Home");
    expect(await page.locator("#controls").textContent()).toBe("1 / 2");
    await page.close();
  });
});
