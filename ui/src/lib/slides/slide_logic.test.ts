// @vitest-environment jsdom
// Slide geometry, placement, rich text, theme variables and the diagram SVG sanitiser.
import { describe, expect, it } from "vitest";
import type { SlideBlock, SlideLayout } from "../../api/types";
import { createBlock } from "./model";
import { sanitizeDiagramSvg, viewBoxAspect } from "./diagram_svg";
import { aspectDimensions, placeBlocks, regionForBlock, regionRect, unshownBlocks, unshownColumns, type Region } from "./geometry";
import { cssUrl, imageSourceUrl, richTextToPlain, sanitizeRichText } from "./rich_text";
import { themeCssVariables, themeRootCss } from "./theme_vars";
import { TEST_THEME } from "../../testing/slide_fixtures";

const t = (text: string): SlideBlock => ({ kind: "title", text, level: 1 });
const p = (text: string): SlideBlock => ({ kind: "paragraph", text, emphasis: "normal" });
const cols = (n: number): SlideBlock => ({
  kind: "columns",
  columns: Array.from({ length: n }, (_, i) => ({ heading: `c${i + 1}`, blocks: [p(`in ${i + 1}`)] })),
});

describe("regionForBlock", () => {
  it.each<[SlideLayout, SlideBlock["kind"], Region]>([
    ["image_right", "image", "image"],
    ["image_full", "image", "image"],
    ["title_and_content", "image", "body"],
    ["quote_slide", "quote", "quote"],
    ["title_and_content", "quote", "body"],
    ["quote_slide", "title", "title"],
    ["two_column", "title", "title"],
    ["two_column", "subtitle", "subtitle"],
    ["stats_highlight", "stats", "stats"],
    ["title_and_content", "stats", "body"],
    ["two_column", "paragraph", "left"],
    ["three_column", "bullets", "col1"],
    ["closing", "bullets", "body"],
    ["diagram_focus", "paragraph", "body"],
  ])("%s / %s → %s", (layout, kind, region) => expect(regionForBlock(layout, kind)).toBe(region));
});

describe("regions and aspect sizes", () => {
  it("derives columns from the margins and falls back for unknown values", () => {
    expect(regionRect("two_column", "right")).toEqual({ xPct: 51.5, yPct: 22, wPct: 42.5, hPct: 68 });
    const w = 83 / 3;
    expect(regionRect("three_column", "col3")).toEqual({ xPct: 6 + 2 * (w + 2.5), yPct: 22, wPct: w, hPct: 68 });
    expect(regionRect("quote_slide", "title")).toBeNull();
    expect(regionRect("bogus", "title")).toBeNull();
    expect(aspectDimensions("a4_portrait")).toMatchObject({ widthPx: 794, heightPx: 1123 });
    expect(aspectDimensions("toString")).toMatchObject({ widthPx: 1280, heightPx: 720 });
  });
});

describe("placeBlocks", () => {
  const placed = (layout: SlideLayout, blocks: SlideBlock[]) => {
    const { placed, columns } = placeBlocks({ layout, blocks });
    return {
      placed: Object.fromEntries([...placed].map(([r, b]) => [r, b.index])),
      columns: Object.fromEntries([...columns].map(([r, c]) => [r, c.heading])),
    };
  };
  it.each<[string, SlideLayout, SlideBlock[], Record<string, number>, Record<string, string | null>]>([
    ["first block of a region wins", "title_and_content", [t("T"), p("P"), createBlock("bullets")], { title: 0, body: 1 }, {}],
    ["no title region on quote_slide", "quote_slide", [t("T"), { kind: "quote", text: "Q", attribution: null }], { quote: 1 }, {}],
    ["no subtitle region on two_column", "two_column", [{ kind: "subtitle", text: "S" }, t("T")], { title: 1 }, {}],
    ["four columns draw three, a second columns block is ignored", "three_column", [t("T"), cols(4), cols(2)], { title: 0 }, { col1: "c1", col2: "c2", col3: "c3" }],
    ["columns keep the left region from an earlier paragraph", "two_column", [p("P"), cols(2)], {}, { left: "c1", right: "c2" }],
    ["columns keep col1 from a later paragraph", "three_column", [t("T"), cols(2), p("P")], { title: 0 }, { col1: "c1", col2: "c2" }],
    ["columns on a layout without column regions are not placed", "title_and_content", [t("T"), cols(3), p("P")], { title: 0, body: 2 }, {}],
    ["columns on a quote slide are not placed", "quote_slide", [cols(2)], {}, {}],
    ["image goes to the image region", "image_right", [createBlock("image"), p("P")], { image: 0, body: 1 }, {}],
  ])("%s", (_, layout, blocks, want, wantCols) => {
    expect(placed(layout, blocks)).toEqual({ placed: want, columns: wantCols });
  });
});

describe("unshownColumns", () => {
  it.each<[string, SlideLayout, SlideBlock[], ReturnType<typeof unshownColumns>]>([
    ["two columns kept by an ordinary layout", "title_and_content", [t("T"), p("P"), cols(2)], { index: 2, layout: "two_column" }],
    ["three columns kept by a quote slide", "quote_slide", [cols(3)], { index: 0, layout: "three_column" }],
    ["four columns ask for three", "image_right", [cols(4)], { index: 0, layout: "three_column" }],
    ["one column asks for two", "closing", [cols(1)], { index: 0, layout: "two_column" }],
    ["the first columns block is the one named", "diagram_focus", [cols(2), cols(3)], { index: 0, layout: "two_column" }],
    ["shown on two columns", "two_column", [t("T"), cols(2)], null],
    ["shown on three columns, even with two", "three_column", [cols(2)], null],
    ["no columns block", "title_and_content", [t("T"), p("P")], null],
    ["a columns block without a column", "title_and_content", [cols(0)], null],
  ])("%s", (_name, layout, blocks, want) => expect(unshownColumns({ layout, blocks })).toEqual(want));
});

describe("unshownBlocks", () => {
  const b = createBlock;
  it.each<[string, SlideLayout, SlideBlock[], ReturnType<typeof unshownBlocks>]>([
    ["all drawn", "title_and_content", [t("T"), p("P")], []],
    ["a second body block", "title_and_content", [t("T"), p("P"), b("bullets")], [{ index: 2, kind: "bullets", reason: "region_taken", by: 1 }]],
    ["bullets under the columns", "two_column", [t("T"), b("bullets"), cols(2)], [{ index: 1, kind: "bullets", reason: "region_taken", by: 2 }]],
    ["no title on a quote slide", "quote_slide", [t("T"), { kind: "quote", text: "Q", attribution: null }], [{ index: 0, kind: "title", reason: "no_region" }]],
    ["columns without column regions", "closing", [cols(2)], [{ index: 0, kind: "columns", reason: "no_columns" }]],
    ["a second columns block", "two_column", [cols(2), cols(2)], [{ index: 1, kind: "columns", reason: "extra_columns" }]],
    ["an empty columns block draws nothing and is not named", "two_column", [cols(0)], []],
  ])("%s", (_name, layout, blocks, want) => expect(unshownBlocks({ layout, blocks })).toEqual(want));
});

describe("sanitizeRichText", () => {
  it.each([
    ["plain & <b>bold</b>", "plain &amp; <b>bold</b>"],
    ["<strong>s</strong><em>e</em><u>u</u>a<br/>b", "<b>s</b><i>e</i><u>u</u>a<br>b"],
    ['x<img src=x onerror="alert(1)">y', "xy"],
    ["<span style='color:red'>kept <i>text</i></span>", "kept <i>text</i>"],
    ["a<script>alert(1)</script>b<style>*{}</style>c", "abc"],
    ["<svg><text>t</text></svg><iframe>f</iframe><math>m</math>ok", "ok"],
    ["&lt;img src=x onerror=alert(1)&gt;", "&lt;img src=x onerror=alert(1)&gt;"],
    ["'quoted' \"text\"", "&#39;quoted&#39; &quot;text&quot;"],
    ["<!-- note -->  spaced  ", "spaced"],
    ['<b onclick="x()">b</b><a href="javascript:x">link</a>', "<b>b</b>link"],
  ])("%s", (input, want) => expect(sanitizeRichText(input)).toBe(want));

  it("escaped entities stay text when the result is inserted", () => {
    const host = document.createElement("div");
    host.innerHTML = sanitizeRichText("&lt;img src=x onerror=alert(1)&gt;");
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe("<img src=x onerror=alert(1)>");
  });

  it.each([
    ["<b>a</b> &amp; b<br>c", "a & b\nc"],
    ["one<br/>two<BR >three", "one\ntwo\nthree"],
    ["<i>x</i>", "x"],
    ["", ""],
    [null, ""],
  ])("richTextToPlain(%j) is the text content with its line breaks", (html, want) => {
    expect(richTextToPlain(html)).toBe(want);
  });
});

describe("theme variables", () => {
  it("maps the theme in order, with bg for a missing bg_alt", () => {
    const vars = themeCssVariables({ ...TEST_THEME, palette: { ...TEST_THEME.palette, bg_alt: undefined } });
    expect(Object.keys(vars)).toHaveLength(23);
    expect(Object.keys(vars).slice(0, 3)).toEqual(["--slide-bg", "--slide-bg-alt", "--slide-fg"]);
    expect(vars).toMatchObject({
      "--slide-bg-alt": "#ffffff",
      "--slide-scale": "1",
      "--slide-padding-pct": "6%",
      "--slide-radius": "8px",
      "--slide-footer-rule": "1",
      "--slide-title-accent-style": "underline",
    });
  });

  it("a value holding CSS text stays inside its property on the page and is left out of the style sheet", () => {
    const hostile = {
      ...TEST_THEME,
      palette: { ...TEST_THEME.palette, bg: "red; } body { display: none } :root { --x: 1" },
      typography: { ...TEST_THEME.typography, body_font: "</style><script>alert(1)</script>" },
    };
    const el = document.createElement("div");
    for (const [k, v] of Object.entries(themeCssVariables(hostile))) el.style.setProperty(k, v);
    el.style.setProperty("color", "var(--slide-fg)");
    expect(el.style.getPropertyValue("display")).toBe("");
    expect(el.style.getPropertyValue("--x")).toBe("");
    const css = themeRootCss(hostile);
    expect(css).not.toContain("--slide-bg:");
    expect(css).not.toContain("script");
    expect(css).toContain("  --slide-fg: #111827;\n");
    expect(css.startsWith(":root {\n") && css.endsWith("}\n")).toBe(true);
  });
});

describe("image addresses", () => {
  it("by source kind, and quoted for CSS", () => {
    expect(imageSourceUrl({ type: "data_url", mime: "image/png", base64: "AAA" })).toBe("data:image/png;base64,AAA");
    expect(imageSourceUrl({ type: "external", url: "https://x/y.png" })).toBe("https://x/y.png");
    expect(imageSourceUrl({ type: "file", workspace_path: "/docs/a.png" })).toBe("/docs/a.png");
    expect(imageSourceUrl({ type: "ai_suggestion", query: "q" })).toBeNull();
    expect(cssUrl('a") , url("b\\')).toBe('url("a\\") , url(\\"b\\\\")');
  });
});

describe("diagram SVG", () => {
  it("keeps only style rules scoped to the diagram's own id", () => {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" id="mermaid-7"><style>#mermaid-7 .node rect{fill:#abcdef;}' +
      "body{display:none}#mermaid-7 .a, .b{color:red}@import url(x.css);#mermaid-7 .x{background:url(http://x/y)}" +
      '@keyframes spin{to{opacity:0}}#mermaid-7{font-family:Inter}</style><rect class="node"/></svg>';
    const clean = sanitizeDiagramSvg(svg);
    expect(clean).toContain("#mermaid-7 .node rect");
    expect(clean).toContain("font-family");
    expect(clean).not.toMatch(/body|\.b|@import|url\(|keyframes/);
    const noId = sanitizeDiagramSvg('<svg xmlns="http://www.w3.org/2000/svg"><style>#a{fill:red}</style><text>t</text></svg>');
    expect(noId).not.toContain("<style");
  });


  it.each<[string, string, { viewBox: string | null; width: string | null; height: string | null; fits: boolean }]>([
    [
      "Mermaid's natural size (width 100% capped by max-width)",
      '<svg xmlns="http://www.w3.org/2000/svg" id="m1" width="100%" style="max-width: 434.5px;" viewBox="-8 -8 434.5 174"><g/></svg>',
      { viewBox: "-8 -8 434.5 174", width: "100%", height: "100%", fits: true },
    ],
    [
      "a fixed width and height without viewBox",
      '<svg xmlns="http://www.w3.org/2000/svg" width="300px" height="120"><g/></svg>',
      { viewBox: "0 0 300 120", width: "100%", height: "100%", fits: true },
    ],
    [
      "a fixed size beside a viewBox",
      '<svg xmlns="http://www.w3.org/2000/svg" width="600" height="200" viewBox="0 0 300 100" style="max-width:600px;max-height:200px"><g/></svg>',
      { viewBox: "0 0 300 100", width: "100%", height: "100%", fits: true },
    ],
    [
      "no size to scale by",
      '<svg xmlns="http://www.w3.org/2000/svg" width="100%"><g/></svg>',
      { viewBox: null, width: "100%", height: null, fits: false },
    ],
  ])("fills its box with the drawing fitted inside: %s", (_name, svg, want) => {
    const host = document.createElement("div");
    host.innerHTML = sanitizeDiagramSvg(svg);
    const root = host.querySelector("svg")!;
    expect(root.getAttribute("viewBox")).toBe(want.viewBox);
    expect(root.getAttribute("width")).toBe(want.width);
    expect(root.getAttribute("height")).toBe(want.height);
    expect([root.style.maxWidth, root.style.maxHeight]).toEqual(["", ""]);
    expect(root.getAttribute("preserveAspectRatio")).toBe(want.fits ? "xMidYMid meet" : null);
  });

  it.each<[string, number]>([
    ["0 0 400 100", 4],
    ["-8 -8 434.5 174", 434.5 / 174],
    ["0,0,50,100", 0.5],
    ["0 0 0 100", 0],
    ["0 0 100", 0],
    ["", 0],
  ])("viewBox %j has width-to-height %d", (viewBox, aspect) => {
    const root = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    if (viewBox) root.setAttribute("viewBox", viewBox);
    expect(viewBoxAspect(root)).toBeCloseTo(aspect, 6);
  });

  it("drops scripts and event attributes but keeps the labels", () => {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"><script>window.__pwned=2</script>' +
      '<g><rect width="10" height="10" onclick="x()"/><foreignObject width="80" height="20"><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel">Start here</span></div></foreignObject>' +
      '<text>Edge label</text><a href="javascript:alert(1)"><text>link</text></a></g></svg>';
    const clean = sanitizeDiagramSvg(svg);
    expect(clean).not.toMatch(/script|onload|onclick|javascript/i);
    const host = document.createElement("div");
    host.innerHTML = clean;
    expect(host.querySelector("svg")).not.toBeNull();
    expect(host.textContent).toContain("Start here");
    expect(host.textContent).toContain("Edge label");
  });
});
