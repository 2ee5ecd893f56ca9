// @vitest-environment jsdom
// The standalone HTML page's language tag, its font faces and its diagram region.
import { describe, expect, it } from "vitest";
import { deck, slide, TEST_THEME } from "../../testing/slide_fixtures";
import { exportHtml, htmlLanguage } from "./export_html";

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

describe("exportHtml", () => {
  it.each<[string, string | null]>([
    ["auto", null], // "Auto (match documents)": the language is not known here
    ["AUTO", null],
    ["", "en"],
    ["de", "de"],
    ["pt-BR", "pt-BR"],
    ["zh-Hant-TW", "zh-Hant-TW"],
    ["English", null],
    ['"><script>', null],
  ])("deck language %j gives lang %j", (language, lang) => {
    expect(htmlLanguage(language)).toBe(lang);
    const html = exportHtml(deck([slide("a", "A")], { language }), TEST_THEME);
    const root = parse(html).documentElement;
    expect(root.getAttribute("lang")).toBe(lang);
    expect(html).not.toMatch(/lang="auto"/i);
  });

  it("writes the given font faces first in its one style element", () => {
    const face = '@font-face { font-family: "Inter"; font-style: normal; font-weight: 700; src: url(data:font/woff2;base64,AAAA) format("woff2"); }';
    const doc = parse(exportHtml(deck([slide("a", "A")]), TEST_THEME, { fontFaceCss: face }));
    expect(doc.querySelectorAll("style")).toHaveLength(1);
    expect(doc.querySelector("style")!.textContent!.trimStart().startsWith(face + "\n:root {")).toBe(true);
  });

  it("centres a diagram picture in its region and scales it to fill it, as the slides draw it", () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="100%" style="max-width: 100px;" viewBox="0 0 100 40"><text>Label</text></svg>';
    const doc = parse(
      exportHtml(
        deck([slide("d", "D", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: "graph TD; A-->B", cached_svg: svg } })]),
        TEST_THEME,
      ),
    );
    const holder = doc.querySelector(".slide-region .slide-diagram") as HTMLElement;
    expect(holder.querySelector("svg text")?.textContent).toBe("Label");
    expect(holder.style.display).toBe("flex");
    expect(holder.style.alignItems).toBe("center");
    expect(holder.style.justifyContent).toBe("center");
    expect(holder.style.height).toBe("100%");
    const picture = holder.querySelector("svg")!;
    expect([picture.getAttribute("width"), picture.getAttribute("height"), picture.style.maxWidth]).toEqual(["100%", "100%", ""]);
    expect(picture.getAttribute("preserveAspectRatio")).toBe("xMidYMid meet");
  });
});
