// @vitest-environment jsdom
// The font faces written into a standalone HTML export: read from the page's style sheets, chosen by the
// theme's families and the deck's characters, and carried as data URLs.
import { describe, expect, it } from "vitest";
import type { Theme } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import {
  embeddedFontFaceCss,
  facesForDeck,
  fontFaceRule,
  parseUnicodeRange,
  pickFontSource,
  type PageFontFace,
} from "./embedded_fonts";

const LATIN = "U+0000-00FF, U+0131, U+2000-206F";
const CYRILLIC = "U+0301, U+0400-045F";

const face = (family: string, weight: string, range: string, name: string): PageFontFace => ({
  family,
  weight,
  style: "normal",
  unicodeRange: range,
  url: `http://app.local/assets/${name}.woff2`,
  format: "woff2",
});

const FACES = [
  face("Inter", "400", LATIN, "inter-latin-400"),
  face("Inter", "700", LATIN, "inter-latin-700"),
  face("Inter", "400", CYRILLIC, "inter-cyrillic-400"),
  face("JetBrains Mono", "400", LATIN, "mono-latin-400"),
  face("Lora", "400", LATIN, "lora-latin-400"),
];

const names = (faces: PageFontFace[]) => faces.map((f) => f.url.replace(/^.*\/|\.woff2$/g, ""));

describe("embedded font faces", () => {
  it("takes the faces of the theme's families that the deck's characters fall in", () => {
    const latin = deck([slide("a", "Harbour report — 2024")]);
    expect(names(facesForDeck(FACES, latin, TEST_THEME))).toEqual(["inter-latin-400", "inter-latin-700", "mono-latin-400"]);

    const russian = deck([slide("a", "Гавань")]);
    expect(names(facesForDeck(FACES, russian, TEST_THEME))).toContain("inter-cyrillic-400");

    const serif: Theme = {
      ...TEST_THEME,
      typography: { ...TEST_THEME.typography, heading_font: "'Lora', Georgia, serif", body_font: "Georgia, serif", mono_font: "monospace" },
    };
    expect(names(facesForDeck(FACES, latin, serif))).toEqual(["lora-latin-400"]);
  });

  it("leaves embedded pictures out of the characters it looks at", () => {
    const cyrillicInPicture = deck([
      slide("a", "Plain", {
        layout: "image_right",
        blocks: [{ kind: "image", src: { type: "data_url", mime: "image/png", base64: "Гавань" }, caption: null, alt: "" }],
      }),
    ]);
    expect(names(facesForDeck(FACES, cyrillicInPicture, TEST_THEME))).not.toContain("inter-cyrillic-400");
  });

  // Reading the page's own rules (jsdom keeps no src of an @font-face) is tried in Chromium and the window.
  it("reads unicode ranges with wildcards and picks a face's WOFF2 source", () => {
    expect(parseUnicodeRange("U+0000-00FF, U+0131, U+1F??, junk")).toEqual([
      [0, 0xff],
      [0x131, 0x131],
      [0x1f00, 0x1fff],
    ]);
    expect(pickFontSource('url(/assets/a.woff) format("woff"), url("/assets/a.woff2") format("woff2")', "http://app.local/x/")).toEqual({
      url: "http://app.local/assets/a.woff2",
      format: "woff2",
    });
    expect(pickFontSource("url(data:font/woff2;base64,AAAA)", "http://app.local/")).toBeNull();

  });

  it("writes each face with its bytes inside and skips one it cannot fetch", async () => {
    const bytes = new Uint8Array([0x77, 0x4f, 0x46, 0x32, 0xff]);
    const fetched: string[] = [];
    const css = await embeddedFontFaceCss(deck([slide("a", "Harbour")]), TEST_THEME, {
      faces: FACES,
      fetchBytes: async (url) => {
        fetched.push(url);
        if (url.includes("700")) throw new Error("offline");
        return bytes;
      },
    });
    expect(fetched).toHaveLength(3);
    const rules = css.split("\n");
    expect(rules).toHaveLength(2);
    expect(rules[0]).toBe(
      '@font-face { font-family: "Inter"; font-style: normal; font-weight: 400;' +
        ' src: url(data:font/woff2;base64,d09GMv8=) format("woff2"); unicode-range: U+0000-00FF, U+0131, U+2000-206F; }',
    );
    expect(rules[1]).toContain('font-family: "JetBrains Mono"');
  });

  it("refuses values that could leave the style element", () => {
    const bad = [
      { ...FACES[0], family: 'Inter"; } </style><script>' },
      { ...FACES[0], weight: "400; } x {" },
      { ...FACES[0], unicodeRange: "U+0000-00FF; } </style>" },
    ];
    for (const f of bad) expect(fontFaceRule(f, new Uint8Array([1]))).toBeNull();
  });
});
