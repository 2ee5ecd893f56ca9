// @vitest-environment jsdom
// The PowerPoint export, unzipped and read as XML.
import JSZip from "jszip";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Slide, SlideDeck } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { exportPptx, firstFontFamily, fitInside } from "./pptx";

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

const EMU = 914400;

/** The header of a 480 × 300 PNG (the writer embeds the bytes as they are; only the size is read). */
const WIDE_PNG = Buffer.from([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 1, 0xe0, 0, 0, 1, 0x2c, 8, 6, 0, 0, 0,
]).toString("base64");

/** The text of each paragraph of a notes part's notes placeholder. */
function notesParagraphs(xml: string): string[] {
  const body = xml.match(/name="Notes Placeholder[^]*?<p:txBody>([^]*?)<\/p:txBody>/)![1];
  return Array.from(body.matchAll(/<a:p>([^]*?)<\/a:p>/g), (p) =>
    Array.from(p[1].matchAll(/<a:t>([^<]*)<\/a:t>/g), (t) => t[1].replace(/&lt;/g, "<").replace(/&gt;/g, ">")).join(""),
  );
}

/** The vertical anchor of the text box holding `text`. */
function anchorOf(xml: string, text: string): string | undefined {
  const shape = Array.from(xml.matchAll(/<p:sp>[^]*?<\/p:sp>/g), (m) => m[0]).find((sp) => sp.includes(`<a:t>${text}</a:t>`));
  return shape?.match(/<a:bodyPr[^>]*\banchor="(\w+)"/)?.[1];
}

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
        bodySlide([{ kind: "bullets", style: "disc", items: [0, 1, 2].map((depth) => ({ text: `level ${depth}`, icon: null, depth })) }]),
      ]),
      (u) => {
        expect(u.slides[0]).toContain('<a:buAutoNum type="arabicPeriod" startAt="1"');
        // Numbers count the list's items whatever their depth, as the slides draw them.
        expect(u.slides[0]).toMatch(/<a:buAutoNum type="arabicPeriod" startAt="2"\/><\/a:pPr>(?:(?!<\/a:p>).)*<a:t>deep<\/a:t>/s);
        // A disc list shows each level by its mark and its indent.
        const levels = [0, 1, 2].map((depth) => {
          const para = u.slides[2].match(new RegExp(`<a:pPr([^>]*)>((?:(?!</a:pPr>).)*)</a:pPr>(?:(?!</a:p>).)*<a:t>level ${depth}</a:t>`, "s"))!;
          return { marL: Number(para[1].match(/marL="(\d+)"/)![1]), mark: para[2].match(/<a:buChar char="([^"]+)"/)![1] };
        });
        expect(levels.map((l) => l.mark)).toEqual(["&#x2022;", "&#x25E6;", "&#x25AA;"]);
        expect(levels[1].marL).toBeGreaterThan(levels[0].marL);
        expect(levels[2].marL).toBeGreaterThan(levels[1].marL);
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
      "a 480 × 300 picture is cropped to its region, never stretched, on image_right and image_full, with and without a caption",
      deck(
        (["image_right", "image_full"] as const).flatMap((layout) =>
          [null, "A caption"].map((caption, i) =>
            slide(`${layout}-${i}`, "P", {
              layout,
              blocks: [{ kind: "image", src: { type: "data_url", mime: "image/png", base64: WIDE_PNG }, caption, alt: "Circle" }],
            }),
          ),
        ),
      ),
      (u) => {
        for (const xml of u.slides) {
          const pic = xml.match(/<p:pic>[^]*?<\/p:pic>/)![0];
          const crop = pic.match(/<a:srcRect l="(-?\d+)" r="(-?\d+)" t="(-?\d+)" b="(-?\d+)"\/>/)!.slice(1).map(Number);
          const [cx, cy] = pic.match(/<a:ext cx="(\d+)" cy="(\d+)"\/>/)!.slice(1).map(Number);
          const [l, r, t, b] = crop.map((v) => v / 1e5);
          // The part of the picture shown, in its own pixels, against the frame it is shown in.
          const shownW = 480 * (1 - l - r);
          const shownH = 300 * (1 - t - b);
          expect(Math.min(l, r, t, b)).toBeGreaterThanOrEqual(0);
          expect((cx / shownW / (cy / shownH))).toBeCloseTo(1, 2);
        }
        // A caption takes its own line under the picture.
        const captioned = u.slides[1];
        const picY = Number(captioned.match(/<p:pic>[^]*?<a:off x="\d+" y="(\d+)"\/>\s*<a:ext cx="\d+" cy="(\d+)"/)![1]);
        const picH = Number(captioned.match(/<p:pic>[^]*?<a:ext cx="\d+" cy="(\d+)"/)![1]);
        const captionShape = Array.from(captioned.matchAll(/<p:sp>[^]*?<\/p:sp>/g), (m) => m[0]).find((sp) => sp.includes("A caption"))!;
        const capY = Number(captionShape.match(/<a:off x="\d+" y="(\d+)"/)![1]);
        expect(capY).toBeGreaterThanOrEqual(picY + picH - 1);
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
      "multi-line notes as one paragraph per line",
      deck([slide("a", "A", { speaker_notes: "First <line>\nSecond line\r\n\nAfter a blank" }), slide("b", "B", { speaker_notes: "One line" })]),
      (u) => {
        expect(notesParagraphs(u.notes[0])).toEqual(["First <line>", "Second line", "", "After a blank"]);
        expect(notesParagraphs(u.notes[1])).toEqual(["One line"]);
        expect(u.notes[0]).not.toMatch(/[\r\n]<\/a:t>|<a:t>[^<]*[\r\n]/);
        expect(u.slides).toHaveLength(2);
      },
    ],
    [
      "table rows as tall as their text, the table as wide as its region",
      deck([
        slide("t", "T", {
          layout: "comparison_table",
          blocks: [
            { kind: "title", text: "T", level: 1 },
            { kind: "table", headers: ["Harbour", "Depth"], rows: [["North", "12 m"], ["South\nbay", "4 m"]] },
          ],
        }),
      ]),
      (u) => {
        const rows = Array.from(u.slides[0].matchAll(/<a:tr h="(\d+)">/g), (m) => Number(m[1]));
        const line = ((11 * 1.2) / 72 + 0.1) * EMU;
        const twoLines = ((2 * 11 * 1.2) / 72 + 0.1) * EMU;
        expect(rows.map((h) => Math.abs(h - line) < 2 || Math.abs(h - twoLines) < 2)).toEqual([true, true, true]);
        expect(rows[2]).toBeGreaterThan(rows[1]);
        const frame = u.slides[0].match(/<p:graphicFrame>.*?<a:ext cx="(\d+)" cy="(\d+)"\/>/)!;
        expect(Math.abs(Number(frame[1]) - 0.88 * 13.333 * EMU)).toBeLessThan(EMU / 100);
        expect(Math.abs(Number(frame[2]) - (rows[0] + rows[1] + rows[2]))).toBeLessThan(3);
      },
    ],
    [
      "body texts anchored at the top, the title in the middle",
      deck([
        slide("i", "I", {
          layout: "image_right",
          blocks: [
            { kind: "title", text: "Quay title", level: 1 },
            { kind: "paragraph", text: "Quay text", emphasis: "normal" },
            { kind: "image", src: { type: "ai_suggestion", query: "q" }, caption: null, alt: "" },
          ],
        }),
        slide("s", "S", {
          layout: "title_slide",
          blocks: [
            { kind: "title", text: "Opening", level: 1 },
            { kind: "subtitle", text: "Sub text" },
          ],
        }),
        bodySlide([{ kind: "code", source: "code text", language: "text" }]),
        bodySlide([{ kind: "callout", text: "Callout text", tone: "info" }]),
      ]),
      (u) => {
        expect(anchorOf(u.slides[0], "Quay title")).toBe("ctr");
        expect(anchorOf(u.slides[0], "Quay text")).toBe("t");
        expect(anchorOf(u.slides[1], "Sub text")).toBe("t");
        expect(anchorOf(u.slides[2], "code text")).toBe("t");
        expect(anchorOf(u.slides[3], "Callout text")).toBe("t");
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

describe("diagram pictures", () => {
  it.each<[string, number, { x: number; y: number; w: number; h: number }]>([
    ["a wide drawing spans the width, centred top to bottom", 4, { x: 1, y: 2.25, w: 10, h: 2.5 }],
    ["a tall drawing spans the height, centred side to side", 0.5, { x: 4.75, y: 1, w: 2.5, h: 5 }],
    ["the box's own proportions fill it", 2, { x: 1, y: 1, w: 10, h: 5 }],
    ["unknown proportions take the whole box", 0, { x: 1, y: 1, w: 10, h: 5 }],
  ])("%s", (_name, aspect, want) => {
    const got = fitInside({ x: 1, y: 1, w: 10, h: 5 }, aspect);
    for (const key of ["x", "y", "w", "h"] as const) expect(got[key]).toBeCloseTo(want[key], 6);
  });

  afterEach(() => vi.restoreAllMocks());

  /** The offset and extent, in inches, of the slide's one picture. */
  function picturePlace(xml: string) {
    const pic = xml.match(/<p:pic>[^]*?<\/p:pic>/)![0];
    const [, x, y] = pic.match(/<a:off x="(\d+)" y="(\d+)"/)!;
    const [, w, h] = pic.match(/<a:ext cx="(\d+)" cy="(\d+)"/)!;
    return [x, y, w, h].map((v) => Number(v) / EMU);
  }

  it.each<[string, string, number[], [number, number]]>([
    // 16:9: the diagram region is 0.8, 1.65 in, 11.733 × 5.1 in.
    ["wide", "0 0 400 100", [0.8, 1.65 + (5.1 - 11.7333 / 4) / 2, 11.7333, 11.7333 / 4], [2253, 563]],
    ["tall", "0 0 100 400", [0.8 + (11.7333 - 5.1 / 4) / 2, 1.65, 5.1 / 4, 5.1], [245, 979]],
  ])("a %s diagram is pictured as large as its region allows, proportions kept", async (_name, viewBox, place, pixels) => {
    // jsdom neither loads pictures nor draws on canvases: both are stood in for, recording the canvas size.
    vi.stubGlobal(
      "Image",
      class {
        onload: (() => void) | null = null;
        set src(_v: string) {
          queueMicrotask(() => this.onload?.());
        }
      },
    );
    const sizes: [number, number][] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      sizes.push([this.width, this.height]);
      return { drawImage: () => undefined } as unknown as CanvasRenderingContext2D;
    } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(`data:image/png;base64,${PNG}`);
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="100%" style="max-width: 120px;" viewBox="${viewBox}"><g/></svg>`;
    const u = await unzip(
      deck([slide("d", "D", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: "graph TD; A-->B", cached_svg: svg } })]),
    );
    vi.unstubAllGlobals();
    const got = picturePlace(u.slides[0]);
    place.forEach((v, i) => expect(got[i]).toBeCloseTo(v, 2));
    expect(sizes).toEqual([pixels]);
    expect(u.slides[0]).not.toContain("graph TD");
  });
});
