// @vitest-environment jsdom
// The Markdown outline read back by the Markdown reader the chat view renders answers with (GitHub
// flavour, footnotes included): what the exporter means as one footnote, one image or one heading stays
// one, whatever line breaks the deck's stored texts hold.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import ReactMarkdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { describe, expect, it } from "vitest";
import type { DeckCitation } from "../../api/types";
import { deck, slide } from "../../testing/slide_fixtures";
import { exportMarkdown } from "./export_markdown";

function read(md: string): Document {
  const html = renderToStaticMarkup(createElement(ReactMarkdown, { remarkPlugins: [remarkGfm] }, md));
  return new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
}

const cite = (n: number, file_path: string, snippet: string, page: number | null = null): DeckCitation => ({
  n,
  file_path,
  page,
  chunk_id: n,
  snippet,
});

// Snippets as the index keeps them: a table of contents with its line breaks and blank lines.
const citations = [
  cite(1, "/home/ana/docs/report.pdf", "Contents\n\n1. Introduction\n2. Methods\n\n3. Results", 2),
  cite(2, "/home/ana/docs/notes/field.md", "  Tides rise\r\ntwice a day.  "),
  cite(3, "/home/ana/loose.txt", ""),
];

const citedDeck = deck(
  [
    slide("a", "Harbours", {
      blocks: [
        { kind: "title", text: "Harbours", level: 1 },
        { kind: "paragraph", text: "Body text.", emphasis: "normal" },
      ],
      citations: [0, 1, 2],
    }),
    slide("i", "Pictures", {
      layout: "image_right",
      blocks: [
        { kind: "title", text: "Pictures", level: 1 },
        { kind: "image", src: { type: "ai_suggestion", query: "boats *at* dawn (wide)" }, caption: "Morning", alt: "" },
      ],
    }),
  ],
  { title: "Cited", citations },
);

describe("exportMarkdown read back", () => {
  const md = exportMarkdown(citedDeck, { displayPath: (p) => p.replace("/home/ana/docs/", "") });
  const doc = read(md);

  it("keeps every footnote on one line and whole, with nothing spilled into the body", () => {
    const footnotes = Array.from(doc.querySelectorAll("section[data-footnotes] li"));
    expect(footnotes).toHaveLength(3);
    expect(footnotes[0].textContent).toContain("report.pdf (p.2) — Contents 1. Introduction 2. Methods 3. Results");
    expect(footnotes[1].textContent).toContain("notes/field.md — Tides rise twice a day.");
    expect(footnotes[2].textContent).toMatch(/^\s*\/home\/ana\/loose\.txt\s*↩/);
    // A numbered list anywhere outside the footnotes is a snippet spilled into the body.
    expect(Array.from(doc.querySelectorAll("ol")).filter((ol) => !ol.closest("section[data-footnotes]"))).toHaveLength(0);
    expect(md.split("\n").filter((l) => l.startsWith("[^"))).toEqual([
      "[^1]: report.pdf (p.2) — Contents 1. Introduction 2. Methods 3. Results",
      "[^2]: notes/field.md — Tides rise twice a day.",
      "[^3]: /home/ana/loose.txt",
    ]);
  });

  it("names the sources no slide cites, so a reader keeps their footnotes too", () => {
    const partly = exportMarkdown({ ...citedDeck, slides: citedDeck.slides.map((s) => ({ ...s, citations: s.citations.slice(0, 1) })) });
    expect(partly).toContain("> Further sources: [^2] [^3]\n\n---\n");
    expect(read(partly).querySelectorAll("section[data-footnotes] li")).toHaveLength(3);
    expect(md).not.toContain("Further sources");
  });

  it("writes an image without an address as text a reader shows, never as a broken image", () => {
    expect(md).not.toContain("((");
    const line = md.split("\n").find((l) => l.includes("AI suggestion"))!;
    expect(line).toBe("*Image (AI suggestion: boats \\*at\\* dawn (wide))* (Morning)");
    expect(doc.body.textContent).toContain("Image (AI suggestion: boats *at* dawn (wide)) (Morning)");
  });

  it.each<[string, Parameters<typeof slide>[2], (d: Document) => void]>([
    [
      "an external image with spaces and parentheses in its address",
      {
        layout: "image_right",
        blocks: [{ kind: "image", src: { type: "external", url: "https://example.org/a b (1).png" }, caption: null, alt: "A [b]" }],
      },
      (d) => {
        expect(d.querySelector("img")?.getAttribute("src")).toBe("https://example.org/a%20b%20(1).png");
        expect(d.querySelector("img")?.getAttribute("alt")).toBe("A [b]");
      },
    ],
    [
      "an embedded image",
      {
        layout: "image_right",
        blocks: [{ kind: "image", src: { type: "data_url", mime: "image/png", base64: "AAAA" }, caption: null, alt: "Quay" }],
      },
      (d) => {
        expect(d.querySelector("img")).toBeNull();
        expect(d.querySelector("em")?.textContent).toBe("Quay (embedded image)");
      },
    ],
    [
      "a title and a subtitle holding line breaks",
      {
        blocks: [
          { kind: "title", text: "Two\nlines", level: 1 },
          { kind: "subtitle", text: "Sub\n\ntitle" },
        ],
      },
      (d) => {
        expect(d.querySelector("h2")?.textContent).toBe("1. Two lines");
        expect(d.querySelector("em")?.textContent).toBe("Sub title");
      },
    ],
    [
      "a quote and notes holding a blank line",
      {
        blocks: [
          { kind: "title", text: "Q", level: 1 },
          { kind: "quote", text: "First\n\nsecond", attribution: null },
        ],
        speaker_notes: "Say this.\r\n\r\nThen that.",
      },
      (d) => {
        const quotes = d.querySelectorAll("body > blockquote");
        expect(quotes).toHaveLength(2);
        expect(quotes[0].querySelectorAll("p")).toHaveLength(2);
        expect(quotes[1].textContent).toMatch(/Notes:\s*Say this\.\s*Then that\./);
      },
    ],
    [
      "notes of three lines",
      { speaker_notes: "Greet the room.\nShow the map.\nTake questions." },
      (d) => {
        const notes = d.querySelector("body > blockquote p")!;
        expect(notes.querySelectorAll("br")).toHaveLength(2);
        expect(notes.textContent!.split("\n").map((l) => l.trim())).toEqual(["Notes: Greet the room.", "Show the map.", "Take questions."]);
      },
    ],
  ])("%s", (_name, extra, check) => {
    check(read(exportMarkdown(deck([slide("x", "X", extra)]))));
  });
});
