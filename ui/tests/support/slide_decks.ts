// Slide decks for the browser tests and the benchmarks, stored through slides_save: one slide of every
// layout, every block kind, every status and every background kind, a deck whose stored diagram SVG and
// texts carry markup that must never run, and a 40-slide deck for timing.
import type { Slide, SlideBlock, SlideDeck } from "../../src/api/types";
import { deck } from "../../src/testing/slide_fixtures";

// A 4 × 4 PNG in two colours, for image blocks and image backgrounds (data URLs are allowed by the CSP).
export const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAGElEQVR4nGP4Oo9b1u8GhGSAs4AkA04ZAFiaFwlWhSkvAAAAAElFTkSuQmCC";
const IMAGE_URL = `data:image/png;base64,${PNG_BASE64}`;

/** A small diagram SVG as Mermaid writes it: shapes, a foreignObject label and a plain text label. */
export function diagramSvg(extra = ""): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="520" height="220" viewBox="0 0 520 220"${extra}>` +
    `<rect x="10" y="80" width="150" height="60" rx="8" fill="#dbeafe" stroke="#1d4ed8"/>` +
    `<foreignObject x="10" y="95" width="150" height="30"><div xmlns="http://www.w3.org/1999/xhtml" style="text-align:center;font:16px sans-serif">Collect data</div></foreignObject>` +
    `<path d="M160 110 L340 110" stroke="#334155" stroke-width="2"/>` +
    `<rect x="340" y="80" width="170" height="60" rx="8" fill="#fef3c7" stroke="#d97706"/>` +
    `<text x="425" y="116" text-anchor="middle" font-size="16" font-family="sans-serif">Train model</text>` +
    `</svg>`
  );
}

const title = (text: string, level = 1): SlideBlock => ({ kind: "title", text, level });
const subtitle = (text: string): SlideBlock => ({ kind: "subtitle", text });
const para = (text: string, emphasis: "normal" | "lead" | "quote" = "normal"): SlideBlock => ({ kind: "paragraph", text, emphasis });
const bullets = (style: "disc" | "number" | "check", items: [string, number][]): SlideBlock => ({
  kind: "bullets",
  style,
  items: items.map(([text, depth]) => ({ text, depth, icon: null })),
});

function slide(id: string, layout: Slide["layout"], blocks: SlideBlock[], extra: Partial<Slide> = {}): Slide {
  return {
    id,
    index: 0,
    layout,
    blocks,
    speaker_notes: "",
    diagram: null,
    background: null,
    citations: [],
    status: { status: "ok" },
    ...extra,
  };
}

function deckOf(id: string, workspaceId: string, title: string, slides: Slide[]): SlideDeck {
  const now = Date.now();
  const base = deck(slides);
  return deck(slides, {
    id,
    workspace_id: workspaceId,
    title,
    description: "Every layout, block kind, status and background.",
    theme_id: "minimal-light",
    generation_options: { ...base.generation_options, theme_id: "minimal-light" },
    created_at: now,
    updated_at: now,
  });
}

/** One slide of each layout, each block kind, each status the deck store accepts (ok, pending, error) and
 * each background kind. */
export function fixtureDeck(workspaceId: string): SlideDeck {
  return deckOf("fixture-every-layout", workspaceId, "Every layout", [
    slide("title-slide", "title_slide", [title("Field notes on <b>harbours</b>"), subtitle("A fixture deck for the renderer")], {
      background: { kind: "gradient", value: "linear-gradient(135deg, #e0f2fe 0%, #fef9c3 100%)", overlay_alpha: 0 },
      speaker_notes: "Welcome everyone.\nThis deck shows every layout.",
    }),
    slide("section-header", "section_header", [title("Part one", 2), subtitle("Layouts and blocks")]),
    slide("title-content", "title_and_content", [
      title("Why harbours matter"),
      para("Harbours <i>shelter</i> ships, <u>move</u> goods and shape the towns around them.", "lead"),
      bullets("disc", [["not drawn: the body is taken", 0]]),
    ], { background: { kind: "solid", value: "#fffbeb", overlay_alpha: 0 } }),
    slide("two-column", "two_column", [
      title("Old and new"),
      para("A paragraph shares the left region with the first column.", "quote"),
      {
        kind: "columns",
        columns: [
          { heading: "1900", blocks: [bullets("disc", [["Forty boats", 0], ["Sail and oar", 1], ["Hand nets", 2]])] },
          { heading: "Today", blocks: [{ kind: "callout", text: "Six trawlers land <b>more</b> fish.", tone: "info" }] },
        ],
      },
    ]),
    slide("three-column", "three_column", [
      title("Three harbours"),
      {
        kind: "columns",
        columns: [
          { heading: "North", blocks: [bullets("number", [["Deep water", 0], ["Ice free", 1]])] },
          { heading: "South", blocks: [bullets("check", [["Sheltered", 0], ["Shallow", 0]])] },
          { heading: "West", blocks: [{ kind: "callout", text: "Storms close it in winter.", tone: "warn" }] },
        ],
      },
    ]),
    slide("quote", "quote_slide", [
      title("not drawn: no title region"),
      { kind: "quote", text: "A harbour is a promise that the sea keeps.", attribution: "Old saying" },
    ], { background: { kind: "image", value: IMAGE_URL, overlay_alpha: 0.55 } }),
    slide("stats", "stats_highlight", [
      title("In numbers"),
      {
        kind: "stats",
        items: [
          { value: "40", label: "boats in 1900", trend: "down" },
          { value: "6", label: "trawlers today", trend: "up" },
          { value: "1887", label: "lighthouse built", trend: null },
        ],
      },
    ]),
    slide("diagram", "diagram_focus", [title("How a catch is counted")], {
      diagram: { kind: "flowchart", mermaid_source: "graph LR; A[Collect data]-->B[Train model]", cached_svg: diagramSvg() },
    }),
    slide("image-right", "image_right", [
      title("The quay"),
      para("The quay was rebuilt in stone after the storm of 1953."),
      { kind: "image", src: { type: "data_url", mime: "image/png", base64: PNG_BASE64 }, caption: "The quay in spring", alt: "Quay" },
    ]),
    slide("image-full", "image_full", [
      { kind: "image", src: { type: "ai_suggestion", query: "fishing boats at dawn" }, caption: null, alt: "Boats" },
      title("At dawn"),
      subtitle("Boats leave before the tide turns"),
    ]),
    slide("table", "comparison_table", [
      title("Harbours compared"),
      {
        kind: "table",
        headers: ["Harbour", "Depth", "Berths"],
        rows: [
          ["North", "12 m", "40"],
          ["South", "4 m", "18"],
          ["West", "7 m", "25"],
        ],
      },
    ]),
    slide("closing", "closing", [
      title("Thank you"),
      subtitle("Questions welcome"),
      bullets("check", [["Slides in the shared folder", 0], ["Data in the appendix", 0]]),
    ], { background: { kind: "pattern", value: "dots", overlay_alpha: 0 } }),
    slide("code", "title_and_content", [
      title("Counting the catch"),
      { kind: "code", language: "python", source: "def total(catches):\n    return sum(c.weight for c in catches)\n" },
    ]),
    slide("callout", "title_and_content", [
      title("Good news"),
      { kind: "callout", text: "The new breakwater held through <b>every</b> storm.", tone: "success" },
    ]),
    slide("insight-spacer", "image_right", [
      title("Insight"),
      { kind: "callout", text: "Tides decide the timetable.", tone: "insight" },
      { kind: "spacer", height_pct: 10 },
      { kind: "image", src: { type: "external", url: "" }, caption: null, alt: "Missing" },
    ]),
    slide("pending", "title_and_content", [title("Still writing")], { status: { status: "pending" } }),
    slide("failed", "title_and_content", [title("Generation failed")], {
      status: { status: "error", reason: "model call failed: connection refused" },
    }),
  ]);
}

/** A deck whose stored texts and diagram SVG carry script: none of it may run or reach the DOM. */
export function hostileDeck(workspaceId: string): SlideDeck {
  const svg = diagramSvg(` onload="window.__pwned='svg onload'"`).replace(
    "</svg>",
    `<style>body { display: none !important }</style><script>window.__pwned='svg script'</script>` +
      `<image href="x" onerror="window.__pwned='image'"/></svg>`,
  );
  return deckOf("fixture-hostile", workspaceId, "Hostile markup", [
    slide("hostile-diagram", "diagram_focus", [title(`Diagram<img src=x onerror="window.__pwned='title'">`)], {
      // No source: the stored picture is what every view shows (a source would be drawn in its place).
      diagram: { kind: "flowchart", mermaid_source: "", cached_svg: svg },
    }),
    slide("hostile-text", "title_and_content", [
      title("Escaped text"),
      para(`&lt;img src=x onerror="window.__pwned='entity'"&gt; stays text <script>window.__pwned='p'</script>`),
    ]),
  ]);
}

/** `count` slides cycling through the layouts; slide 0 is the heaviest: a 12 × 6 table and a diagram. */
export function benchDeck(workspaceId: string, count = 40): SlideDeck {
  const base = fixtureDeck(workspaceId).slides.filter((s) => s.status.status === "ok");
  const heavy = slide("heavy", "comparison_table", [
    title("Twelve by six"),
    {
      kind: "table",
      headers: ["A", "B", "C", "D", "E", "F"],
      rows: Array.from({ length: 12 }, (_, r) => Array.from({ length: 6 }, (_, c) => `r${r + 1} c${c + 1} value`)),
    },
  ], { diagram: { kind: "flowchart", mermaid_source: "graph LR; A-->B", cached_svg: diagramSvg() } });
  const heavyDiagram = slide("heavy-diagram", "diagram_focus", [title("Diagram")], {
    diagram: { kind: "flowchart", mermaid_source: "graph LR; A-->B", cached_svg: diagramSvg() },
  });
  const slides = [heavy, heavyDiagram];
  for (let i = 0; slides.length < count; i++) {
    const s = base[i % base.length];
    slides.push({ ...s, id: `${s.id}-${i}` });
  }
  return { ...deckOf("bench-forty", workspaceId, "Forty slides", slides), description: "Benchmark deck" };
}
