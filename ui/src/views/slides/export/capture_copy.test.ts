// @vitest-environment jsdom
// The capturer's copy of the page: the page's sheets as text without their faces, the faces the page has
// loaded given to the copy as font data, and the slide's own faces loaded before it is measured.
import { afterEach, describe, expect, it, vi } from "vitest";
import { copyStyles, dressCopy, faceKey, headSheetsText, isHeadSheet, loadPageFaces, loadSlideFonts } from "./capture_copy";

// The test DOM's style sheets drop a font face's source and range, so the page's sheets are written out here
// as the engine reads them: rules with their text, a face rule with its properties.
type FakeRule = { type: number; cssText: string; style?: { getPropertyValue(name: string): string } };
const rule = (cssText: string): FakeRule => ({ type: 1, cssText });
const faceRule = (weight: string, family = '"Inter"'): FakeRule => {
  const props: Record<string, string> = {
    "font-family": family,
    "font-weight": weight,
    src: `url(/assets/inter-${weight}.woff2) format("woff2"), url(/assets/inter-${weight}.woff) format("woff")`,
    "unicode-range": "U+0000-00FF, U+0131",
  };
  return { type: 5, cssText: `@font-face { font-family: ${family}; src: url(/assets/inter-${weight}.woff2); }`, style: { getPropertyValue: (n) => props[n] ?? "" } };
};

const added: Element[] = [];
afterEach(() => {
  added.splice(0).forEach((e) => e.remove());
  Reflect.deleteProperty(document, "fonts");
});

/** A page whose sheets are `sheets` (each owned by a style element in the head unless `owner` says) and
 * whose font set is `fonts`. */
function fakePage(sheets: { rules: FakeRule[]; media?: string; owner?: Element }[], fonts: FontFace[] = []) {
  const page = {
    baseURI: document.baseURI,
    fonts,
    styleSheets: sheets.map(({ rules, media = "", owner }) => {
      const node = owner ?? document.head.appendChild(document.createElement("style"));
      added.push(node);
      return { ownerNode: node, disabled: false, href: null, media: { mediaText: media }, cssRules: rules };
    }),
  };
  return page as unknown as Document & { fonts: FontFace[]; styleSheets: unknown[] };
}

/** A loaded face of the page's font set as the engine describes it. */
const pageFace = (family: string, weight: string, status = "loaded", unicodeRange = "U+0-FF, U+131") =>
  ({ family, weight, style: "normal", stretch: "normal", unicodeRange, featureSettings: "normal", status }) as unknown as FontFace;

function withPageFonts(faces: FontFace[]): void {
  Object.defineProperty(document, "fonts", { value: faces, configurable: true });
}

describe("faceKey", () => {
  it.each([
    ['"Inter"', "400", "normal", "U+0000-00FF, U+0131", "inter", "400", "normal", "U+0-FF, U+131", true],
    ["Inter", "bold", "", "", "inter", "700", "normal", "U+0-10FFFF", true],
    ["Inter", "400", "normal", "U+0-FF", "Inter", "800", "normal", "U+0-FF", false],
    ["Inter", "400", "normal", "U+0-FF", "Inter", "400", "normal", "U+400-4FF", false],
  ])("%s %s %s %s vs %s %s %s %s", (f1, w1, s1, r1, f2, w2, s2, r2, same) => {
    expect(faceKey(f1, w1, s1, r1) === faceKey(f2, w2, s2, r2)).toBe(same);
  });
});

describe("headSheetsText", () => {
  it("keeps every rule of the head's sheets in order but their font faces, and knows each face's source", () => {
    const page = fakePage([
      { rules: [faceRule("400"), rule(".title { color: red; }")] },
      { rules: [rule(".title { color: blue; }")], media: "print" },
      { rules: [rule(".body-only { color: green; }")], owner: document.body.appendChild(document.createElement("style")) },
    ]);
    const text = headSheetsText(page);
    expect(text.css).toBe(".title { color: red; }\n@media print {\n.title { color: blue; }\n}");
    const key = faceKey("Inter", "400", "normal", "U+0-FF, U+131");
    expect(text.sources.get(key)).toBe(new URL("/assets/inter-400.woff2", document.baseURI).toString());
    expect(text.faceRules.get(key)).toContain("inter-400.woff2");
  });

  it("counts as head sheets only the head's style elements and style-sheet links", () => {
    const link = (rel: string) => Object.assign(document.createElement("link"), { rel });
    const cases: [Element, boolean][] = [
      [document.head.appendChild(link("stylesheet")), true],
      [document.head.appendChild(link("preload stylesheet")), true],
      [document.head.appendChild(link("modulepreload")), false],
      [document.head.appendChild(document.createElement("style")), true],
      [document.body.appendChild(document.createElement("style")), false],
      [document.head.appendChild(document.createElement("meta")), false],
    ];
    added.push(...cases.map(([e]) => e));
    expect(cases.map(([e]) => isHeadSheet(e))).toEqual(cases.map(([, sheet]) => sheet));
  });
});

describe("copyStyles", () => {
  it("gives the faces the page has loaded with their data, each file read once, and reads the sheets again when they change", async () => {
    const page = fakePage([{ rules: [faceRule("400"), faceRule("800", "Inter"), rule(".a { color: red; }")] }], [pageFace("Inter", "400"), pageFace("Inter", "800", "unloaded")]);
    const fetchFont = vi.fn(async (url: string) => new TextEncoder().encode(url).buffer as ArrayBuffer);
    const current = copyStyles(page, fetchFont);
    const first = await current();
    expect(first.faces.map((f) => [f.family, f.descriptors.weight, new TextDecoder().decode(f.bytes)])).toEqual([
      ["Inter", "400", new URL("/assets/inter-400.woff2", document.baseURI).toString()],
    ]);
    expect(first.faces[0].rule).toContain("inter-400.woff2");
    expect(first.css).toBe(".a { color: red; }");
    // A later slide brings in the 800 weight and a sheet comes in; the 400 file is not read again.
    page.fonts[1] = pageFace("Inter", "800");
    page.styleSheets.push(...fakePage([{ rules: [rule(".b { color: blue; }")] }]).styleSheets);
    const second = await current();
    expect(second.faces.map((f) => f.descriptors.weight)).toEqual(["400", "800"]);
    expect(fetchFont).toHaveBeenCalledTimes(2);
    expect(second.css).toBe(".a { color: red; }\n.b { color: blue; }");
  });

  it("leaves a face whose file cannot be read to its rule in the copy's sheets", async () => {
    const page = fakePage([{ rules: [faceRule("400")] }], [pageFace("Inter", "400")]);
    const style = await copyStyles(page, async () => Promise.reject(new Error("gone")))();
    expect(style.faces).toEqual([]);
    expect(style.css).toContain("inter-400.woff2");
  });
});

/** A copy's frame whose engine takes font data: its FontFace and font set are recorded. */
function copyFrame(failing: string[] = []) {
  const frame = document.body.appendChild(document.createElement("iframe"));
  added.push(frame);
  const copy = frame.contentDocument!;
  const set: { family: string; weight: string; status: string; loaded: boolean }[] = [];
  class FakeFace {
    status = "unloaded";
    loaded = false;
    style = "normal";
    unicodeRange = "U+0-10FFFF";
    weight: string;
    constructor(
      public family: string,
      public data: ArrayBuffer,
      descriptors: FontFaceDescriptors,
    ) {
      this.weight = String(descriptors.weight);
    }
    async load() {
      await new Promise((r) => setTimeout(r, 5));
      if (failing.includes(this.weight)) throw new Error("bad font data");
      this.status = "loaded";
      this.loaded = true;
      return this;
    }
  }
  Object.assign(frame.contentWindow!, { FontFace: FakeFace });
  Object.defineProperty(copy, "fonts", { value: Object.assign(set, { add: (f: (typeof set)[0]) => set.push(f) }), configurable: true });
  return { copy, set };
}

describe("dressCopy", () => {
  const face = (weight: string) => ({
    family: "Inter",
    descriptors: { weight, style: "normal" },
    bytes: new ArrayBuffer(4),
    rule: `@font-face { font-family: Inter; font-weight: ${weight}; src: url(/inter-${weight}.woff2); }`,
  });

  it("adds the page's faces to the copy's font set from their data and has them loaded when it returns", async () => {
    const { copy, set } = copyFrame();
    await dressCopy(copy, { css: ".a { color: red; }", faces: [face("400"), face("800")] }, document);
    expect(set.map((f) => [f.family, f.weight, f.loaded])).toEqual([
      ["Inter", "400", true],
      ["Inter", "800", true],
    ]);
    const css = Array.from(copy.head.querySelectorAll("style"), (s) => s.textContent).join("\n");
    expect(css).toBe(".a { color: red; }");
  });

  it("gives the copy the rule of a face its engine would not take", async () => {
    const { copy } = copyFrame(["800"]);
    await dressCopy(copy, { css: ".a {}", faces: [face("400"), face("800")] }, document);
    const css = Array.from(copy.head.querySelectorAll("style"), (s) => s.textContent);
    expect(css).toEqual([".a {}", face("800").rule]);
  });
});

describe("loadSlideFonts", () => {
  it("loads each font the slide's text is set in, with that text's characters, before it returns", async () => {
    const slide = document.body.appendChild(document.createElement("div"));
    added.push(slide);
    slide.innerHTML =
      '<h1 style="font-family: Inter; font-weight: 800">10%</h1><p style="font-family: Inter; font-weight: 400">ab</p><p style="font-family: Inter; font-weight: 400">ba c</p><p> </p>';
    const loads: [string, string][] = [];
    let done = 0;
    withPageFonts(
      Object.assign([], {
        load: async (font: string, text: string) => {
          loads.push([font, text]);
          await new Promise((r) => setTimeout(r, 5));
          done++;
          return [];
        },
        ready: Promise.resolve(),
      }) as unknown as FontFace[],
    );
    await loadSlideFonts(slide);
    expect(done).toBe(2);
    expect(loads).toEqual([
      [expect.stringMatching(/^normal 800 16px Inter$/), "10%"],
      [expect.stringMatching(/^normal 400 16px Inter$/), "ab c"],
    ]);
  });
});

describe("loadPageFaces", () => {
  const face = (family: string, weight: string, status: string, unicodeRange = "U+0-FF") => {
    const f = { family, weight, style: "normal", stretch: "normal", unicodeRange, status, load: vi.fn(async () => f) };
    return f;
  };
  const docWith = (faces: ReturnType<typeof face>[]) => ({ fonts: faces }) as unknown as Document;

  it("loads in the copy exactly the faces the page has loaded, matched by family, weight and range", async () => {
    const page = docWith([face('"Inter"', "700", "loaded"), face("Inter", "400", "unloaded"), face("Mono", "400", "loaded", "U+400-4FF")]);
    const copy = [face("Inter", "700", "unloaded"), face("Inter", "400", "unloaded"), face("Mono", "400", "unloaded"), face("Mono", "400", "unloaded", "U+400-4FF")];
    await loadPageFaces(docWith(copy), page);
    expect(copy.map((f) => f.load.mock.calls.length)).toEqual([1, 0, 0, 1]);
  });

  it("a face that fails to load in the copy does not fail the capture", async () => {
    const broken = face("Inter", "700", "unloaded");
    broken.load.mockRejectedValueOnce(new Error("network"));
    await expect(loadPageFaces(docWith([broken]), docWith([face("Inter", "700", "loaded")]))).resolves.toBeUndefined();
  });
});
