// @vitest-environment jsdom
// The Markdown outline and the standalone HTML page of a deck, as text.
import { describe, expect, it } from "vitest";
import type { Slide, SlideDeck } from "../../api/types";
import { deck, slide, TEST_THEME } from "../../testing/slide_fixtures";
import { exportHtml } from "./export_html";
import { exportMarkdown } from "./export_markdown";

function smallDeck(): SlideDeck {
  return deck(
    [
      slide("s1", "<b>Intro</b>", {
        blocks: [
          { kind: "title", text: "<b>Intro</b>", level: 1 },
          { kind: "quote", text: "Less is <i>more</i>", attribution: null },
          { kind: "paragraph", text: "After the quote", emphasis: "normal" },
        ],
        citations: [0, 7],
        speaker_notes: "line one\nline two",
      }),
      slide("s2", "Table", {
        blocks: [
          { kind: "title", text: "Table", level: 1 },
          { kind: "table", headers: ["Name", "Value"], rows: [["a|b", "1"]] },
        ],
      }),
      slide("s3", "List", {
        blocks: [
          { kind: "title", text: "", level: 1 },
          { kind: "bullets", style: "number", items: [{ text: "first", icon: null, depth: 0 }, { text: "second", icon: null, depth: 5 }] },
        ],
      }),
      slide("s4", "", { index: 3, blocks: [{ kind: "paragraph", text: "no title", emphasis: "normal" }] }),
    ],
    {
      title: "Small deck",
      subtitle: "A test",
      description: "About things",
      citations: [
        { n: 1, file_path: "docs/a.pdf", page: 3, chunk_id: 1, snippet: "first words" },
        { n: 2, file_path: "docs/b.md", page: null, chunk_id: 2, snippet: "" },
      ],
    },
  );
}

describe("exportMarkdown", () => {
  const md = exportMarkdown(smallDeck());
  const lines = md.split("\n");

  it("writes the deck head, slide headings and the blocks in order", () => {
    expect(lines.slice(0, 6)).toEqual(["# Small deck", "*A test*", "", "About things", "", "## 1. Intro"]);
    expect(md).toContain("> Less is more\n\nAfter the quote\n");
    expect(md).toContain("## 3. Untitled\n\n- first");
    expect(md).toContain("## 4. Slide 4\n");
    expect(md).toContain("> **Notes:** line one  \n> line two\n");
  });

  it.each([
    ["three lines", "one\ntwo\nthree", "> **Notes:** one  \n> two  \n> three\n"],
    ["a blank line between", "one\n\nthree", "> **Notes:** one\n> \n> three\n"],
  ])("quotes every line of notes of %s", (_n, notes, quoted) => {
    expect(exportMarkdown(deck([slide("n1", "Notes", { speaker_notes: notes })]))).toContain(quoted);
  });

  it("escapes a bar inside a table cell", () => {
    expect(md).toContain("| Name | Value |\n| --- | --- |\n| a\\|b | 1 |\n");
  });

  it("lists only citations the deck holds, then the footnotes", () => {
    expect(lines).toContain("> Citations: [^1]");
    expect(md).not.toMatch(/\[\^7\]|\[\^undefined\]/);
    expect(md.endsWith("---\n[^1]: docs/a.pdf (p.3) — first words\n[^2]: docs/b.md")).toBe(true);
  });

  it("clamps bullet depth and has no rule without citations", () => {
    expect(md).toContain("- first\n    - second\n");
    const plain = exportMarkdown(deck([slide("a", "A")]));
    expect(plain).not.toContain("---");
  });
});

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

describe("exportHtml", () => {
  it("draws one section per slide with the renderer's placement and numbered lists", () => {
    const d = smallDeck();
    d.slides[0] = { ...d.slides[0], layout: "title_and_content" };
    const doc = parse(exportHtml(d, TEST_THEME));
    const sections = doc.querySelectorAll("section.slide");
    expect(sections).toHaveLength(4);
    expect(sections[0].classList.contains("active")).toBe(true);
    expect(sections[1].getAttribute("data-index")).toBe("2");
    // The quote and the paragraph share the body region; only the first is drawn, as in the editor.
    const first = sections[0].querySelectorAll(".slide-region");
    expect(first).toHaveLength(2);
    expect(sections[0].textContent).toContain("Less is more");
    expect(sections[0].textContent).not.toContain("After the quote");
    expect(sections[0].querySelector(".slide-title b")?.textContent).toBe("Intro");
    const markers = Array.from(sections[2].querySelectorAll("span.marker")).map((m) => m.textContent);
    expect(markers).toEqual(["1.", "2."]);
    expect(sections[2].querySelectorAll("li")[1].getAttribute("style")).toBe("padding-left:48px");
    expect(sections[3].querySelector(".slide-page-number")?.textContent).toBe("4 / 4");
    expect(doc.querySelectorAll(".slide-footer-rule")).toHaveLength(4);
    expect(doc.getElementById("controls")?.textContent).toBe("1 / 4");
    expect(doc.querySelector("style")?.textContent).toContain(":root { --canvas-w: 1280px; --canvas-h: 720px; }");
  });

  it("shows a column's heading and all its blocks, and only the first columns block", () => {
    const s: Slide = slide("c", "Cols", {
      layout: "two_column",
      blocks: [
        { kind: "title", text: "Cols", level: 1 },
        {
          kind: "columns",
          columns: [
            {
              heading: "Left <h>",
              blocks: [
                { kind: "paragraph", text: "p1", emphasis: "normal" },
                { kind: "paragraph", text: "p2", emphasis: "normal" },
                { kind: "code", source: "a < b", language: "js" },
              ],
            },
            { heading: null, blocks: [{ kind: "paragraph", text: "right", emphasis: "normal" }] },
          ],
        },
        { kind: "columns", columns: [{ heading: "later", blocks: [] }] },
      ],
    });
    const doc = parse(exportHtml(deck([s]), TEST_THEME));
    const text = doc.body.textContent ?? "";
    expect(text).toContain("Left <h>");
    expect(text).toMatch(/p1p2a < b/);
    expect(text).toContain("right");
    expect(text).not.toContain("later");
  });

  it("leaves no live markup from hostile deck and theme values", () => {
    const hostileTheme = {
      ...TEST_THEME,
      typography: { ...TEST_THEME.typography, body_font: 'Inter, "</style><script>window.__x=1</script>"' },
    };
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__x=2"><script>window.__x=3</script><text>Label</text></svg>';
    const d = deck(
      [
        slide("h1", "</title><script>window.__x=4</script>", {
          background: { kind: "solid", value: 'red" onload="x()', overlay_alpha: 0 },
          blocks: [
            { kind: "title", text: "</title><script>window.__x=4</script><img src=x onerror=alert(1)>", level: 1 },
            { kind: "image", src: { type: "external", url: '" onerror="alert(1)' }, alt: '"><script>1</script>', caption: "<b>c</b>" },
          ],
        }),
        slide("h2", "Diagram", {
          layout: "diagram_focus",
          diagram: { kind: "flowchart", mermaid_source: "graph TD; A-->B", cached_svg: svg },
        }),
      ],
      { title: "</title><script>window.__x=5</script>", language: '"><script>' },
    );
    const html = exportHtml(d, hostileTheme);
    const doc = parse(html);
    expect(doc.querySelectorAll("script")).toHaveLength(1); // the navigation script alone
    const nav = doc.querySelector("script")!.textContent ?? "";
    expect(nav).not.toMatch(/__x|Diagram|graph TD/);
    expect(doc.querySelectorAll("[onload], [onerror]")).toHaveLength(0);
    expect(doc.title).toBe("</title><script>window.__x=5</script>");
    expect(doc.querySelectorAll("style")).toHaveLength(1);
    expect(doc.querySelector("style")!.textContent).toContain("--slide-font-body: Inter, \"\\3c /style\\3e ");
    const canvas = doc.querySelector(".slide-canvas")!;
    expect(canvas.getAttribute("style")).toBe('background:red" onload="x()');
    expect(doc.querySelector("img")!.getAttribute("src")).toBe('" onerror="alert(1)');
    expect(doc.querySelector("svg text")?.textContent).toBe("Label");
    expect(doc.documentElement.hasAttribute("lang")).toBe(false); // not a language tag: none written
  });
});
