// @vitest-environment jsdom
// The PowerPoint export, unzipped and read as XML.
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import type { Slide, SlideDeck } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { exportPptx, firstFontFamily } from "./pptx";

interface Unzipped {
  presentation: string;
  slides: string[];
  notes: string[];
  all: string[];
}

async function unzip(d: SlideDeck): Promise<Unzipped> {
  const bytes = await exportPptx(d, TEST_THEME);
  const zip = await JSZip.loadAsync(bytes);
  const read = (name: string) => zip.file(name)!.async("string");
  const names = Object.keys(zip.files);
  const byNumber = (re: RegExp) =>
    names.filter((n) => re.test(n)).sort((a, b) => Number(a.match(/\d+/g)!.pop()) - Number(b.match(/\d+/g)!.pop()));
  return {
    presentation: await read("ppt/presentation.xml"),
    slides: await Promise.all(byNumber(/^ppt\/slides\/slide\d+\.xml$/).map(read)),
    notes: await Promise.all(byNumber(/^ppt\/notesSlides\/notesSlide\d+\.xml$/).map(read)),
    all: names,
  };
}

const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const bodySlide = (blocks: Slide["blocks"], extra: Partial<Slide> = {}): Slide =>
  slide("b", "Body", { blocks: [{ kind: "title", text: "Body", level: 1 }, ...blocks], ...extra });

describe("exportPptx", () => {
  it.each<[string, SlideDeck, (u: Unzipped) => void]>([
    [
      "16:9 slide size",
      deck([slide("a", "A")], { aspect_ratio: "widescreen16x9" }),
      (u) => expect(u.presentation).toMatch(/<p:sldSz cx="12192000" cy="6858000"/),
    ],
    [
      "4:3 slide size",
      deck([slide("a", "A")], { aspect_ratio: "standard4x3" }),
      (u) => expect(u.presentation).toMatch(/<p:sldSz cx="9144000" cy="6858000"/),
    ],
    [
      "A4 portrait slide size",
      deck([slide("a", "A")], { aspect_ratio: "a4_portrait" }),
      (u) => expect(u.presentation).toMatch(/<p:sldSz cx="7562088" cy="10689336"/),
    ],
    [
      "numbered, check and capped indents",
      deck([
        bodySlide([{ kind: "bullets", style: "number", items: [{ text: "one", icon: null, depth: 0 }, { text: "deep", icon: null, depth: 4 }] }]),
        bodySlide([{ kind: "bullets", style: "check", items: [{ text: "done", icon: null, depth: 0 }] }]),
      ]),
      (u) => {
        expect(u.slides[0]).toContain('<a:buAutoNum type="arabicPeriod"');
        expect(u.slides[0]).toMatch(/<a:pPr[^>]*lvl="2"[^>]*>(?:(?!<\/a:p>).)*<a:t>deep<\/a:t>/s);
        expect(u.slides[0]).not.toMatch(/lvl="[3-9]"/);
        expect(u.slides[1]).toContain('<a:buChar char="&#x2713;"');
      },
    ],
    [
      "an empty title and a rich title",
      deck([slide("a", "", { blocks: [{ kind: "title", text: "", level: 1 }] }), slide("b", "<b>Bold</b> <i>move</i>")]),
      (u) => {
        expect(u.slides[0]).toContain("Untitled slide");
        expect(u.slides[1]).toContain("Bold move");
        expect(u.slides[1]).not.toContain("&lt;b&gt;");
      },
    ],
    [
      "an AI-suggested image",
      deck([bodySlide([{ kind: "image", src: { type: "ai_suggestion", query: "q" }, caption: null, alt: "" }])]),
      (u) => {
        expect(u.slides[0]).toContain("(image)");
        expect(u.slides[0]).toContain('prst="rect"');
      },
    ],
    [
      "an embedded image is a picture, an address elsewhere the image's place",
      deck([
        slide("i", "I", {
          layout: "image_right",
          blocks: [
            { kind: "title", text: "I", level: 1 },
            { kind: "image", src: { type: "data_url", mime: "image/png", base64: PNG }, caption: "Cap", alt: "A dot" },
          ],
        }),
        slide("e", "E", {
          layout: "image_right",
          blocks: [{ kind: "image", src: { type: "external", url: "https://example.invalid/x.png" }, caption: null, alt: "" }],
        }),
      ]),
      (u) => {
        expect(u.all.filter((n) => n.startsWith("ppt/media/") && !n.endsWith("/"))).toHaveLength(1);
        expect(u.slides[0]).toContain('descr="A dot"');
        expect(u.slides[0]).toContain("<a:t>Cap</a:t>");
        expect(u.slides[1]).toContain("(image)");
        expect(u.slides[1]).not.toContain("example.invalid");
      },
    ],
    [
      "solid and gradient backgrounds",
      deck([
        slide("a", "A", { background: { kind: "solid", value: "#FF0000", overlay_alpha: 0 } }),
        slide("b", "B", { background: { kind: "gradient", value: "linear-gradient(red, blue)", overlay_alpha: 0 } }),
      ]),
      (u) => {
        expect(u.slides[0]).toMatch(/<p:bg><p:bgPr><a:solidFill><a:srgbClr val="FF0000"/);
        expect(u.slides[1]).toMatch(/<p:bg><p:bgPr><a:solidFill><a:srgbClr val="ffffff"/i);
        expect(u.slides.join("")).not.toContain('val="#');
      },
    ],
    [
      "notes present or absent",
      deck([slide("a", "A", { speaker_notes: "Say this" }), slide("b", "B", { speaker_notes: "" })]),
      (u) => {
        expect(u.notes[0]).toContain("Say this");
        expect(u.notes[1] ?? "").not.toContain("Say this");
        const notesText = (xml: string) => xml.match(/name="Notes Placeholder[^]*?<a:t>([^<]*)<\/a:t>/)?.[1];
        expect(notesText(u.notes[0])).toBe("Say this");
        expect(notesText(u.notes[1])).toBe("");
      },
    ],
    [
      "the blocks the renderer draws, and the first block of a column",
      deck([
        bodySlide([
          { kind: "paragraph", text: "shown paragraph", emphasis: "normal" },
          { kind: "bullets", style: "disc", items: [{ text: "hidden bullet", icon: null, depth: 0 }] },
        ]),
        slide("c", "Cols", {
          layout: "two_column",
          blocks: [
            { kind: "title", text: "Cols", level: 1 },
            {
              kind: "columns",
              columns: [
                {
                  heading: "Head",
                  blocks: [
                    { kind: "paragraph", text: "col first", emphasis: "normal" },
                    { kind: "paragraph", text: "col second", emphasis: "normal" },
                  ],
                },
              ],
            },
            { kind: "columns", columns: [{ heading: "Later columns", blocks: [] }] },
          ],
        }),
      ]),
      (u) => {
        expect(u.slides[0]).toContain("shown paragraph");
        expect(u.slides[0]).not.toContain("hidden bullet");
        expect(u.slides[1]).toContain("Head");
        expect(u.slides[1]).toContain("col first");
        expect(u.slides[1]).not.toContain("col second");
        expect(u.slides[1]).not.toContain("Later columns");
      },
    ],
    [
      "page numbers and a diagram without a picture",
      deck([
        slide("a", "A"),
        slide("d", "D", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: "graph TD; A-->B", cached_svg: null } }),
      ]),
      (u) => {
        expect(u.slides[1]).toContain("2 / 2");
        expect(u.slides[1]).toContain("graph TD; A--&gt;B");
      },
    ],
  ])("%s", async (_name, d, check) => check(await unzip(d)));

  it("takes the first family of a font stack", () => {
    expect(firstFontFamily(`"Source Sans 3", sans-serif`)).toBe("Source Sans 3");
    expect(firstFontFamily(" 'Inter' ")).toBe("Inter");
    expect(firstFontFamily("")).toBe("");
  });
});
