// @vitest-environment jsdom
// Picture exports with the canvas capturer replaced: the off-screen host, the order of slides, the PDF's
// pages and the ZIP's entries.
import JSZip from "jszip";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { CAPTURES_IN_FLIGHT, diagramsAsPictures, exportPdf, exportPngZip, MEASURE_IMAGE_RULE, rasterizeDeck, srgbToRgba } from "./raster";

const JPEG =
  "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/wAALCAACAAIBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAB//EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AQH//2Q==";

const capture = vi.hoisted(() => ({
  calls: [] as { id: string | null; options: Record<string, unknown>; hostInPage: boolean; copied: string[] }[],
  failAt: -1,
  onCall: null as ((element: HTMLElement, options: Record<string, unknown>) => void) | null,
  /** When set, each capture's canvas waits for this before it is handed back. */
  release: null as Promise<void> | null,
}));
const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async () => true),
  render: vi.fn(async (id: string, source: string) => ({ svg: `<svg id="${id}"><text>drawn ${source}</text></svg>` })),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

vi.mock("html2canvas", () => ({
  default: vi.fn(async (element: HTMLElement, options: Record<string, unknown>) => {
    const n = capture.calls.length;
    // What of the page around the slide the capturer would copy.
    const ignore = options.ignoreElements as (e: Element) => boolean;
    const copied = [...document.querySelectorAll("html, head, body, body *, head *")]
      .filter((e) => !ignore(e) && !element.contains(e))
      .map((e) => e.id || e.localName);
    capture.calls.push({ id: element.getAttribute("data-slide-id"), options, hostInPage: document.body.contains(element), copied });
    capture.onCall?.(element, options);
    // The copy is made at the call; what follows waits on the copy's frame.
    if (capture.release) await capture.release;
    if (n === capture.failAt) throw new Error("capture failed");
    // The browser's encodings as bytes: a real JPEG for the PDF writer, a marked text for a PNG.
    const bytes = (type: string) =>
      type === "image/jpeg" ? Uint8Array.from(atob(JPEG.split(",")[1]), (c) => c.charCodeAt(0)) : new TextEncoder().encode(`png ${n}`);
    return {
      toDataURL: () => JPEG,
      toBlob: (done: (b: Blob | null) => void, type: string) => done({ arrayBuffer: async () => bytes(type).buffer } as unknown as Blob),
    } as unknown as HTMLCanvasElement;
  }),
}));

beforeEach(() => {
  capture.calls = [];
  capture.failAt = -1;
  capture.release = null;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
});

const three = deck([slide("a", "A"), slide("b", "B"), slide("c", "C")], { title: "Q3/plan" });

describe("rasterizeDeck", () => {
  it("captures every slide in order off screen at the given scale and removes its host", async () => {
    const seen: number[] = [];
    // The app beside the host is left out of the capturer's copy, and so are the head's sheets (the copy is
    // given them as text); the head and the host stay.
    const app = document.createElement("div");
    app.id = "app";
    app.innerHTML = "<p id='app-text'>the app</p>";
    document.body.appendChild(app);
    const style = document.createElement("style");
    style.id = "app-style";
    document.head.appendChild(style);
    try {
      await rasterizeDeck(three, TEST_THEME, (_canvas, position) => void seen.push(position), 3);
    } finally {
      app.remove();
      style.remove();
    }
    for (const call of capture.calls) expect(call.copied).toEqual(["html", "head", "body", "div"]);
    expect(seen).toEqual([0, 1, 2]);
    expect(capture.calls.map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(capture.calls.every((c) => c.hostInPage)).toBe(true);
    const options = capture.calls[0].options as { scale: number; backgroundColor: string; ignoreElements: (e: Element) => boolean };
    expect(options).toMatchObject({ scale: 3, backgroundColor: "#ffffff", logging: false, useCORS: true });
    const preload = document.createElement("link");
    preload.rel = "modulepreload";
    expect(options.ignoreElements(preload)).toBe(true);
    const sheet = document.head.appendChild(document.createElement("link"));
    sheet.rel = "stylesheet";
    expect(options.ignoreElements(sheet)).toBe(true);
    sheet.remove();
    expect(options.ignoreElements(document.createElement("div"))).toBe(false);
    expect(document.body.children).toHaveLength(0);
  });

  it("copies only the page's head and its own host for the capture, not the app's screens beside it", async () => {
    const app = document.createElement("div");
    app.id = "root";
    app.innerHTML = "<main><svg></svg><p>editor</p></main>";
    document.body.appendChild(app);
    const decisions: Record<string, boolean>[] = [];
    capture.onCall = (element, options) => {
      const ignore = options.ignoreElements as (e: Element) => boolean;
      const host = element.parentElement!;
      decisions.push({
        app: ignore(app),
        insideApp: ignore(app.querySelector("p")!),
        host: ignore(host),
        slide: ignore(element),
        head: ignore(document.head),
        headStyle: ignore(document.head.appendChild(document.createElement("style"))),
        slideStyle: ignore(element.appendChild(document.createElement("style"))),
      });
    };
    try {
      await rasterizeDeck(three, TEST_THEME, () => undefined);
    } finally {
      capture.onCall = null;
      app.remove();
    }
    expect(decisions).toHaveLength(3);
    for (const d of decisions) {
      expect(d).toEqual({ app: true, insideApp: true, host: false, slide: false, head: false, headStyle: true, slideStyle: false });
    }
  });

  it("gives each copy the page's head sheets as text in its own head, without their font faces", async () => {
    const sheet = document.head.appendChild(document.createElement("style"));
    sheet.textContent = '@font-face { font-family: Inter; src: url(/assets/inter.woff2) format("woff2"); } .slide-title { color: red; }';
    const frames: HTMLIFrameElement[] = [];
    const dressed: Promise<void>[] = [];
    capture.onCall = (element, options) => {
      const frame = document.body.appendChild(document.createElement("iframe"));
      frames.push(frame);
      const copy = frame.contentDocument!;
      const clone = copy.body.appendChild(copy.importNode(element, true));
      dressed.push((options.onclone as (copy: Document, clone: HTMLElement) => Promise<void>)(copy, clone));
    };
    const heads: string[] = [];
    try {
      await rasterizeDeck(three, TEST_THEME, () => undefined);
      await Promise.all(dressed);
      for (const frame of frames) heads.push(Array.from(frame.contentDocument!.head.querySelectorAll("style"), (st) => st.textContent).join("\n"));
    } finally {
      capture.onCall = null;
      sheet.remove();
      frames.forEach((frame) => frame.remove());
    }
    expect(heads).toHaveLength(3);
    for (const css of heads) {
      expect(css).toContain(".slide-title");
      expect(css).toContain(MEASURE_IMAGE_RULE.slice(0, 20));
      expect(css).not.toContain("@font-face");
    }
  });

  it("keeps the capturer's baseline-measuring image inline during a capture, and only that image", async () => {
    const selector = MEASURE_IMAGE_RULE.slice(0, MEASURE_IMAGE_RULE.indexOf("{")).trim();
    const seen: Record<string, boolean>[] = [];
    capture.onCall = (element) => {
      // The capturer's measuring box: a hidden div appended to the body, a sample text and a 1×1 image.
      const box = document.createElement("div");
      box.style.visibility = "hidden";
      box.style.fontFamily = "Inter";
      const probe = document.createElement("img");
      box.append(document.createElement("span"), probe);
      document.body.appendChild(box);
      const slideImage = element.appendChild(document.createElement("img"));
      const sheet = Array.from(document.head.querySelectorAll("style")).some((st) => st.textContent === MEASURE_IMAGE_RULE);
      seen.push({ sheet, probe: probe.matches(selector), slideImage: slideImage.matches(selector) });
      box.remove();
    };
    try {
      await rasterizeDeck(three, TEST_THEME, () => undefined);
    } finally {
      capture.onCall = null;
    }
    expect(seen).toEqual(Array(3).fill({ sheet: true, probe: true, slideImage: false }));
    expect(Array.from(document.head.querySelectorAll("style")).some((st) => st.textContent === MEASURE_IMAGE_RULE)).toBe(false);
  });

  it("draws each slide as the audience sees it: diagrams drawn from their source, no editing hints", async () => {
    const slides = deck([
      slide("d", "Flow", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: "graph LR; Quay-->Customs", cached_svg: null } }),
      slide("i", "Picture", {
        layout: "image_right",
        blocks: [{ kind: "image", src: { type: "ai_suggestion", query: "cranes at dusk" }, caption: null, alt: "" }],
      }),
      { ...slide("e", "Failed"), status: { status: "error", reason: "model down" } },
      slide("t", "", { blocks: [{ kind: "title", text: "", level: 1 }] }),
    ]);
    // Mermaid takes longer than the two frames between drawing a slide and capturing it.
    mermaid.render.mockImplementationOnce(async (id: string, source: string) => {
      for (let frame = 0; frame < 3; frame++) await new Promise((done) => requestAnimationFrame(done));
      return { svg: `<svg id="${id}"><text>drawn ${source}</text></svg>` };
    });
    const texts: string[] = [];
    capture.onCall = (element) => void texts.push(element.textContent ?? "");
    try {
      await rasterizeDeck(slides, TEST_THEME, () => undefined);
    } finally {
      capture.onCall = null;
    }
    expect(texts[0]).toContain("drawn graph LR; Quay-->Customs");
    expect(texts[0]).not.toContain("Drawing diagram");
    expect(texts[1]).toContain("cranes at dusk");
    expect(texts[2]).toContain("model down");
    for (const hint of ["upload a picture", "Regenerate", "Untitled slide", "inspector"]) {
      expect(texts.join("\n")).not.toContain(hint);
    }
  });

  it("starts the next slides' captures while earlier ones wait, at most CAPTURES_IN_FLIGHT at once, and hands them on in order", async () => {
    const five = deck(["a", "b", "c", "d", "e"].map((id) => slide(id, id.toUpperCase())));
    let open!: () => void;
    capture.release = new Promise<void>((done) => (open = done));
    // What each capture saw of its slide when it was called: the host is reused for the next slide after.
    const titles: string[] = [];
    capture.onCall = (element) => void titles.push(element.textContent ?? "");
    const seen: number[] = [];
    const done = rasterizeDeck(five, TEST_THEME, (_canvas, position) => void seen.push(position));
    await vi.waitFor(() => expect(capture.calls).toHaveLength(CAPTURES_IN_FLIGHT));
    await new Promise((settle) => setTimeout(settle, 20));
    expect(capture.calls).toHaveLength(CAPTURES_IN_FLIGHT);
    expect(seen).toEqual([]);
    open();
    await done;
    capture.onCall = null;
    expect(seen).toEqual([0, 1, 2, 3, 4]);
    expect(capture.calls.map((c) => c.id)).toEqual(["a", "b", "c", "d", "e"]);
    titles.forEach((text, i) => expect(text).toContain(["A", "B", "C", "D", "E"][i]));
    expect(document.body.children).toHaveLength(0);
  });

  it("a failed capture ends the export at its slide once the captures in flight are over", async () => {
    capture.failAt = 0;
    let open!: () => void;
    capture.release = new Promise<void>((done) => (open = done));
    const seen: number[] = [];
    const done = rasterizeDeck(three, TEST_THEME, (_canvas, position) => void seen.push(position));
    await vi.waitFor(() => expect(capture.calls).toHaveLength(Math.min(3, CAPTURES_IN_FLIGHT)));
    open();
    await expect(done).rejects.toThrow("capture failed");
    expect(seen).toEqual([]);
    expect(document.body.children).toHaveLength(0);
    expect(Array.from(document.head.querySelectorAll("style")).some((st) => st.textContent === MEASURE_IMAGE_RULE)).toBe(false);
  });

  it("removes its host after a failure", async () => {
    capture.failAt = 1;
    await expect(rasterizeDeck(three, TEST_THEME, () => undefined)).rejects.toThrow("capture failed");
    expect(document.body.children).toHaveLength(0);
  });
});

describe("diagramsAsPictures", () => {
  it("swaps each laid-out diagram for its picture at its size, and leaves HTML-labelled ones and icons", async () => {
    const el = document.createElement("div");
    el.innerHTML =
      '<div data-block="diagram"><svg id="d1" viewBox="0 0 10 5"><style>#d1 text{fill:red}</style><text>Quay &amp; customs</text></svg></div>' +
      '<div data-block="diagram"><svg id="d2"><foreignObject><div>HTML label</div></foreignObject></svg></div>' +
      '<div data-block="diagram"><svg id="d3"></svg></div>' +
      '<div data-block="callout"><svg id="icon"></svg></div>';
    document.body.appendChild(el);
    const sizes: Record<string, [number, number]> = { d1: [400, 200], d2: [400, 200], d3: [0, 0], icon: [24, 24] };
    for (const svg of Array.from(el.querySelectorAll("svg"))) {
      const [width, height] = sizes[svg.id];
      svg.getBoundingClientRect = () => ({ width, height }) as DOMRect;
    }
    const decode = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "decode");
    Object.defineProperty(HTMLImageElement.prototype, "decode", { configurable: true, value: () => Promise.resolve() });
    try {
      await diagramsAsPictures(el);
      const img = el.querySelector<HTMLImageElement>('[data-block="diagram"] > img')!;
      expect(img.style.width).toBe("400px");
      expect(img.style.height).toBe("200px");
      const markup = decodeURIComponent(img.src.replace(/^data:image\/svg\+xml;charset=utf-8,/, ""));
      expect(markup).toMatch(/^<svg[^>]*xmlns="http:\/\/www.w3.org\/2000\/svg"[^>]*id="d1"/);
      expect(markup).toMatch(/^<svg[^>]* width="400" height="200"/); // the picture's own size, whatever the engine
      expect(markup).toContain("#d1 text{fill:red}");
      expect(markup).toContain("Quay &amp; customs");
      expect(Array.from(el.querySelectorAll("svg")).map((svg) => svg.id)).toEqual(["d2", "d3", "icon"]);
      expect(el.querySelectorAll("img")).toHaveLength(1);
    } finally {
      el.remove();
      if (decode) Object.defineProperty(HTMLImageElement.prototype, "decode", decode);
      else delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    }
  });
});

describe("picture exports", () => {
  it("a PDF with one page per slide, and none above the cap", async () => {
    const bytes = await exportPdf(deck([slide("a", "A"), slide("b", "B")], { aspect_ratio: "a4_portrait" }), TEST_THEME);
    const text = new TextDecoder("latin1").decode(bytes);
    expect(text.startsWith("%PDF-")).toBe(true);
    expect(text.match(/\/Type \/Page\b/g)).toHaveLength(2);
    // 8.27 × 11.69 in, portrait, in points
    expect(text).toMatch(/\/MediaBox \[0 0 595\.4399\d* 841\.6799\d*\]/);
    const big = deck(Array.from({ length: 61 }, (_, i) => slide(`s${i}`, "S")));
    await expect(exportPdf(big, TEST_THEME)).rejects.toThrow(
      "PDF export is capped at 60 slides (this deck has 61). Try PNG zip or HTML instead.",
    );
  });

  it("a ZIP with one numbered PNG per slide in a folder named after the deck", async () => {
    const zip = await JSZip.loadAsync(await exportPngZip(three, TEST_THEME));
    expect(Object.keys(zip.files).filter((n) => !n.endsWith("/")).sort()).toEqual([
      "Q3_plan/slide-001.png",
      "Q3_plan/slide-002.png",
      "Q3_plan/slide-003.png",
    ]);
    expect(await zip.file("Q3_plan/slide-002.png")!.async("string")).toBe("png 1");
  });
});

describe("srgbToRgba", () => {
  it.each([
    ["color(srgb 0.42 0.45 0.5 / 0.35)", "rgba(107, 115, 128, 0.35)"],
    ["color(srgb 1 0 0)", "rgba(255, 0, 0, 1)"],
    ["color(srgb 1.2 -0.1 0.5 / 50%)", "rgba(255, 0, 128, 0.5)"],
    ["rgb(1, 2, 3)", null],
    ["color(display-p3 1 0 0)", null],
  ])("%s", (value, rgba) => expect(srgbToRgba(value)).toBe(rgba));
});
