import { describe, expect, it, vi } from "vitest";
import type { DeckCitation, Slide, SlideBlock, SlideDeck } from "../../api/types";
import { deck, slide } from "../../testing/slide_fixtures";
import { collectDeckIssues, deckJsonLength } from "./validation";

const x = (n: number, c = "a") => c.repeat(n);
const cite = (n: number): DeckCitation => ({ n, file_path: "/d/a.txt", page: null, chunk_id: n, snippet: "" });
const withBlock = (block: SlideBlock) => deck([{ ...slide("s1", "T"), blocks: [block] }]);
const slides = (n: number) => Array.from({ length: n }, (_, i) => slide(`s${i}`, "T"));

type Case = [name: string, deck: SlideDeck, path: string | null, message: string | null, severity?: "error" | "warn"];

const BAD_ROW = "Row width must match header count.";
const CASES: Case[] = [
  ["title empty", deck(slides(1), { title: "" }), "title", "Deck title can't be empty."],
  ["title of spaces", deck(slides(1), { title: "   " }), null, null],
  ["title at 90", deck(slides(1), { title: x(90) }), null, null],
  ["title at 91", deck(slides(1), { title: x(91) }), "title", "Title exceeds 90 characters."],
  ["title counts code points", deck(slides(1), { title: x(90, "😀") }), null, null],
  ["subtitle at 141", deck(slides(1), { subtitle: x(141) }), "subtitle", "Subtitle exceeds 140 characters."],
  ["subtitle at 140", deck(slides(1), { subtitle: x(140) }), null, null],
  ["description at 281", deck(slides(1), { description: x(281) }), "description", "Description exceeds 280 characters."],
  ["audience at 121", deck(slides(1), { audience: x(121) }), "audience", "Audience field exceeds 120 characters."],
  ["prompt at 2001", deck(slides(1), { user_prompt: x(2001) }), "user_prompt", "User prompt exceeds 2000 characters."],
  ["prompt at 2000", deck(slides(1), { user_prompt: x(2000) }), null, null],
  ["no slides", deck([]), "slides", "Deck needs at least one slide."],
  ["41 slides", deck(slides(41)), "slides", "Deck exceeds the hard cap of 40 slides."],
  ["31 slides", deck(slides(31)), "slides", "Decks above 30 slides may be slow to render and export.", "warn"],
  ["30 slides", deck(slides(30)), null, null],
  ["51 citations", deck(slides(1), { citations: Array.from({ length: 51 }, (_, i) => cite(i + 1)) }), "citations", "More than 50 citations — extras will be dropped on save."],
  ["slide id empty", deck([slide("", "T")]), "slides[0].id", "Slide id missing."],
  ["13 blocks", deck([{ ...slide("s", "T"), blocks: Array(13).fill({ kind: "spacer", height_pct: 8 }) }]), "slides[0].blocks", "Slide has more than 12 blocks."],
  ["notes at 4001", deck([{ ...slide("s", "T"), speaker_notes: x(4001) }]), "slides[0].speaker_notes", "Notes exceed 4000 characters."],
  ["mermaid at 4001", deck([{ ...slide("s", "T"), diagram: { kind: "flowchart", mermaid_source: x(4001), cached_svg: null } }]), "slides[0].diagram", "Mermaid source exceeds 4000 characters."],
  ["citation index 3 of 3", deck([{ ...slide("s", "T"), citations: [3] }], { citations: [cite(1), cite(2), cite(3)] }), "slides[0].citations", "Citation index #3 is out of range."],
  ["citation index 2 of 3", deck([{ ...slide("s", "T"), citations: [2] }], { citations: [cite(1), cite(2), cite(3)] }), null, null],
  ["title level 4", withBlock({ kind: "title", text: "T", level: 4 }), "slides[0].blocks[0].level", "Title level must be 1, 2, or 3."],
  ["block text at 601", withBlock({ kind: "paragraph", text: x(601), emphasis: "normal" }), "slides[0].blocks[0]", "Block text exceeds 600 characters."],
  ["bold 600 not counted", withBlock({ kind: "title", text: `<b>${x(600)}</b>`, level: 1 }), null, null],
  ["quote text at 601 with markup", withBlock({ kind: "quote", text: `<i>${x(601)}</i>`, attribution: null }), "slides[0].blocks[0]", "Block text exceeds 600 characters."],
  ["9 bullets", withBlock({ kind: "bullets", style: "disc", items: Array(9).fill({ text: "a", depth: 0, icon: null }) }), "slides[0].blocks[0].items", "More than 8 bullets — split this slide."],
  ["8 bullets", withBlock({ kind: "bullets", style: "disc", items: Array(8).fill({ text: "a", depth: 2, icon: null }) }), null, null],
  ["bullet depth 3", withBlock({ kind: "bullets", style: "disc", items: [{ text: "a", depth: 3, icon: null }] }), "slides[0].blocks[0].items[0]", "Bullet nested deeper than 2."],
  ["bullet text 601", withBlock({ kind: "bullets", style: "disc", items: [{ text: x(601), depth: 0, icon: null }] }), "slides[0].blocks[0].items[0]", "Block text exceeds 600 characters."],
  ["no columns", withBlock({ kind: "columns", columns: [] }), "slides[0].blocks[0].columns", "Columns must be between 1 and 3."],
  ["4 columns", withBlock({ kind: "columns", columns: Array(4).fill({ heading: null, blocks: [] }) }), "slides[0].blocks[0].columns", "Columns must be between 1 and 3."],
  ["nested column block", withBlock({ kind: "columns", columns: [{ heading: null, blocks: [] }, { heading: null, blocks: [{ kind: "spacer", height_pct: 0 }] }] }), "slides[0].blocks[0].columns[1].blocks[0].height_pct", "Spacer height must be between 1 and 80."],
  ["no stats", withBlock({ kind: "stats", items: [] }), "slides[0].blocks[0].items", "Stats must have between 1 and 4 items."],
  ["5 stats", withBlock({ kind: "stats", items: Array(5).fill({ value: "1", label: "l", trend: null }) }), "slides[0].blocks[0].items", "Stats must have between 1 and 4 items."],
  ["stat value 25", withBlock({ kind: "stats", items: [{ value: x(25), label: x(80), trend: null }] }), "slides[0].blocks[0].items[0]", "Stats value must be ≤ 24 chars and label ≤ 80 chars."],
  ["stat label 81", withBlock({ kind: "stats", items: [{ value: x(24), label: x(81), trend: null }] }), "slides[0].blocks[0].items[0]", "Stats value must be ≤ 24 chars and label ≤ 80 chars."],
  ["attribution 121", withBlock({ kind: "quote", text: "q", attribution: x(121) }), "slides[0].blocks[0].attribution", "Attribution exceeds 120 characters."],
  ["no table columns", withBlock({ kind: "table", headers: [], rows: [] }), "slides[0].blocks[0].headers", "Table must have between 1 and 6 columns."],
  ["7 table columns", withBlock({ kind: "table", headers: Array(7).fill("h"), rows: [] }), "slides[0].blocks[0].headers", "Table must have between 1 and 6 columns."],
  ["13 rows", withBlock({ kind: "table", headers: ["h"], rows: Array(13).fill([""]) }), "slides[0].blocks[0].rows", "Table exceeds 12 rows."],
  ["short row", withBlock({ kind: "table", headers: ["a", "b", "c"], rows: [["1", "2"]] }), "slides[0].blocks[0].rows[0]", BAD_ROW],
  ["cell 241", withBlock({ kind: "table", headers: ["a"], rows: [[x(241)]] }), "slides[0].blocks[0].rows[0][0]", "Cell exceeds 240 characters."],
  ["code 1401", withBlock({ kind: "code", language: "text", source: x(1401) }), "slides[0].blocks[0].source", "Code block exceeds 1400 characters."],
  ["code 1400", withBlock({ kind: "code", language: "text", source: x(1400) }), null, null],
  ["alt 201", withBlock({ kind: "image", src: { type: "external", url: "https://e/x.png" }, caption: null, alt: x(201) }), "slides[0].blocks[0].alt", "Alt text exceeds 200 characters."],
  ["alt blank", withBlock({ kind: "image", src: { type: "external", url: "https://e/x.png" }, caption: null, alt: "  " }), "slides[0].blocks[0].alt", "Image alt text is required for accessibility.", "warn"],
  ["image over cap", withBlock({ kind: "image", src: { type: "data_url", mime: "image/png", base64: x(5592406, "A") }, caption: null, alt: "a" }), "slides[0].blocks[0].src", "Image exceeds 4 MB cap."],
  ["image at cap", withBlock({ kind: "image", src: { type: "data_url", mime: "image/png", base64: x(5592405, "A") }, caption: null, alt: "a" }), null, null],
  ["spacer 0", withBlock({ kind: "spacer", height_pct: 0 }), "slides[0].blocks[0].height_pct", "Spacer height must be between 1 and 80."],
  ["spacer 81", withBlock({ kind: "spacer", height_pct: 81 }), "slides[0].blocks[0].height_pct", "Spacer height must be between 1 and 80."],
  ["spacer 80", withBlock({ kind: "spacer", height_pct: 80 }), null, null],
];

describe("collectDeckIssues", () => {
  it.each(CASES)("%s", (_name, d, path, message, severity = "error") => {
    const issues = collectDeckIssues(d);
    if (path === null) expect(issues).toEqual([]);
    else expect(issues).toEqual([{ path, message, severity }]);
  });

  it("warns of a deck near the size cap with its size to one decimal, after the other issues", () => {
    const big = deck([{ ...slide("s", "T"), speaker_notes: x(4001) }], { user_prompt: "" });
    big.description = "";
    // The bulk lives in a field without a rule of its own.
    (big.generation_options as unknown as Record<string, string>).focus = x(26 * 1024 * 1024);
    const issues = collectDeckIssues(big);
    expect(issues.map((i) => i.path)).toEqual(["slides[0].speaker_notes", "size"]);
    expect(issues[1]).toEqual({
      path: "size",
      severity: "warn",
      message: expect.stringMatching(/^Deck approaching size cap \(26\.0 MB \/ 25 MB\)\. Consider replacing data-URL images with file references\.$/),
    });
  });

  it("measures the deck's JSON exactly, and a slide held in a new object again", () => {
    const image = (base64: string): Slide => ({
      ...slide("img", "Picture"),
      blocks: [{ kind: "image", src: { type: "data_url", mime: "image/png", base64 }, caption: "é \"q\" \u2028", alt: "" }],
    });
    const cases: [string, SlideDeck][] = [
      ["no slides", deck([])],
      ["one slide", deck([slide("a", "A")])],
      ["escapes and an image", deck([slide("a", "<b>A</b>"), image("QUJD"), slide("c", "C\nD")], { title: 'T "x"' })],
    ];
    for (const [name, d] of cases) expect(deckJsonLength(d), name).toBe(JSON.stringify(d).length);

    // A slide replaced by an edited copy (as the store does) is measured again; the others are kept.
    const d = deck([slide("a", "A"), image("x".repeat(1000))]);
    expect(deckJsonLength(d)).toBe(JSON.stringify(d).length);
    const edited = { ...d, slides: [d.slides[0], image("x".repeat(3000))] };
    const stringify = vi.spyOn(JSON, "stringify");
    const length = deckJsonLength(edited);
    const measured = stringify.mock.calls.map(([value]) => value);
    stringify.mockRestore();
    expect(measured).not.toContain(d.slides[0]);
    expect(measured).toContain(edited.slides[1]);
    expect(length).toBe(JSON.stringify(edited).length);
    const grown = { ...edited, slides: [...edited.slides, slide("c", "C")] };
    expect(deckJsonLength(grown)).toBe(JSON.stringify(grown).length);
  });

  it("reports a slide kept from an earlier check at its new place and against the deck's citations now", () => {
    const long = { ...slide("x", "y".repeat(601)), citations: [1] };
    const paths = (d: SlideDeck) => collectDeckIssues(d).map((i) => `${i.path}: ${i.message}`);
    const first = deck([long, slide("a", "A")]);
    expect(paths(first)).toEqual(["slides[0].citations: Citation index #1 is out of range.", "slides[0].blocks[0]: Block text exceeds 600 characters."]);
    const cases: [string, SlideDeck, string[]][] = [
      ["moved", deck([slide("a", "A"), long]), ["slides[1].citations: Citation index #1 is out of range.", "slides[1].blocks[0]: Block text exceeds 600 characters."]],
      ["cited", { ...first, citations: [cite(1), cite(2)] }, ["slides[0].blocks[0]: Block text exceeds 600 characters."]],
      ["same", first, paths(first)],
    ];
    for (const [name, d, want] of cases) expect(paths(d), name).toEqual(want);
  });
});
