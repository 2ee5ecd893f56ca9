// Picture exports: every slide drawn by the slide renderer off screen, captured to a canvas, and written
// as PDF pages or PNG files. The capturer and the writers are loaded on first use.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { SlideDeck, Theme } from "../../../api/types";
import { sanitizeFileName } from "../../../api/format";
import { PDF_SLIDE_CAP, pdfCapMessage } from "../../../lib/slides/export_formats";
import { aspectDimensions } from "../../../lib/slides/geometry";
import { coverCrop } from "../../../lib/slides/picture_fit";
import { SlideRenderer } from "../renderer/slide_renderer";
import { predrawDiagrams } from "./diagrams";
import { copyStyles, dressCopy, isHeadSheet, loadSlideFonts } from "./capture_copy";
import { addSvgStyle } from "./embedded_fonts";
import { iconsAsPictures } from "./icon_pictures";
import { JPEG_WORKERS, jpegEncoder } from "./jpeg_encoder";


const COLOR_PROPERTIES = [
  "color",
  "background-color",
  "border-top-color",
  "border-right-color",
  "border-bottom-color",
  "border-left-color",
  "outline-color",
  "text-decoration-color",
  "fill",
  "stroke",
];

/** A computed `color(srgb r g b / a)` value (what the browser makes of color-mix()) as rgba(), which the
 * capturer can read; null for any other value. */
export function srgbToRgba(value: string): string | null {
  const m = /^color\(srgb\s+([-\d.e]+)\s+([-\d.e]+)\s+([-\d.e]+)(?:\s*\/\s*([-\d.e]+%?))?\s*\)$/.exec(value.trim());
  if (!m) return null;
  const channel = (v: string) => Math.round(Math.min(1, Math.max(0, Number(v))) * 255);
  const alpha = m[4] === undefined ? 1 : m[4].endsWith("%") ? Number(m[4].slice(0, -1)) / 100 : Number(m[4]);
  return `rgba(${channel(m[1])}, ${channel(m[2])}, ${channel(m[3])}, ${Math.min(1, Math.max(0, alpha))})`;
}

/**
 * Rewrites, in the capturer's copy of a slide, every colour the capturer cannot parse: the browser computes
 * a color-mix() as `color(srgb …)`. The slides mix colours only in an element's own style and never in an
 * inherited property (text colour), so only those elements are read: reading every element's computed
 * style made up much of each slide's capture.
 */
export function plainColors(element: HTMLElement): void {
  const view = element.ownerDocument.defaultView;
  if (!view) return;
  const mixing = [element, ...Array.from(element.querySelectorAll<HTMLElement | SVGElement>('[style*="color-mix"]'))];
  for (const el of mixing) {
    const computed = view.getComputedStyle(el);
    for (const property of COLOR_PROPERTIES) {
      const value = computed.getPropertyValue(property);
      if (!value.includes("color(")) continue;
      const rgba = srgbToRgba(value);
      el.style.setProperty(property, rgba ?? "transparent");
    }
  }
}

/** The capturer places each text at its box's top plus a baseline it measures once per font: it puts a 1×1
 * image after a sample text in a hidden box appended to the page's body and reads how far down the image
 * sits. The page's base styles make every image a block, which moves that image onto a line of its own
 * under the text, so every text was drawn about a line-gap too low (a slide title landed on its accent
 * underline). While a capture runs this rule keeps the measuring image inline; a slide's own images are
 * never a direct child of a box in the body, so they are not touched. */
export const MEASURE_IMAGE_RULE = 'body > div[style*="visibility: hidden"] > img { display: inline !important; }';

/** The capturer copies every computed style of each SVG element it meets (hundreds of properties per shape,
 * seconds for one diagram in the window) and then draws the SVG as a picture anyway. So each diagram of the
 * off-screen slide is swapped for that picture beforehand, at the size it is laid out at. A diagram with
 * HTML labels (foreignObject) is left to the capturer: as a picture it would make the canvas unreadable. */
export async function diagramsAsPictures(slide: HTMLElement, fontCss = ""): Promise<void> {
  const pictures: HTMLImageElement[] = [];
  for (const svg of Array.from(slide.querySelectorAll<SVGSVGElement>('[data-block="diagram"] > svg'))) {
    const box = svg.getBoundingClientRect();
    if (!box.width || !box.height || svg.querySelector("foreignObject")) continue;
    // The picture's own size is the laid-out one: Mermaid writes width="100%" and no height, which leaves
    // the size of the SVG as a picture to the engine (Chromium's capture drew it one pixel high).
    const sized = svg.cloneNode(true) as SVGSVGElement;
    sized.setAttribute("width", String(box.width));
    sized.setAttribute("height", String(box.height));
    sized.style.removeProperty("max-width");
    addSvgStyle(sized, fontCss);
    const img = document.createElement("img");
    img.alt = "";
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(sized))}`;
    Object.assign(img.style, { display: "block", flex: "none", width: `${box.width}px`, height: `${box.height}px`, maxWidth: "none" });
    svg.replaceWith(img);
    pictures.push(img);
  }
  await Promise.all(pictures.map((img) => img.decode().catch(() => undefined)));
}

/**
 * The capturer draws a picture whole into its box whatever its object-fit, while the slides crop a picture
 * to cover its box. So each cover-fitted picture of the slide is drawn here as the slide shows it, cropped
 * and at the capture's scale, into a canvas for the capturer's copy of the slide (`swapInPictures`); one
 * entry per picture of the slide, in document order, null for a picture left as it is.
 */
export async function coverPictures(slide: HTMLElement, scale: number): Promise<(HTMLCanvasElement | null)[]> {
  const view = slide.ownerDocument.defaultView;
  const images = Array.from(slide.querySelectorAll("img"));
  await Promise.all(images.map((img) => img.decode?.().catch(() => undefined)));
  return images.map((img) => {
    if (!view || view.getComputedStyle(img).objectFit !== "cover") return null;
    const box = img.getBoundingClientRect();
    const picture = { w: img.naturalWidth, h: img.naturalHeight };
    if (!(box.width > 0 && box.height > 0 && picture.w > 0 && picture.h > 0)) return null;
    const canvas = slide.ownerDocument.createElement("canvas");
    canvas.width = Math.max(1, Math.round(box.width * scale));
    canvas.height = Math.max(1, Math.round(box.height * scale));
    const g = canvas.getContext("2d");
    if (!g) return null;
    const { sx, sy, sw, sh } = coverCrop(picture, { w: box.width, h: box.height });
    g.imageSmoothingQuality = "high";
    g.drawImage(img, sx, sy, sw, sh, 0, 0, canvas.width, canvas.height);
    canvas.dataset.width = String(box.width);
    canvas.dataset.height = String(box.height);
    return canvas;
  });
}

/** Puts the canvases of `coverPictures` in place of their pictures in the capturer's copy of the slide,
 * laid out as the pictures were. Nothing changes when the copy's pictures are not the slide's. */
export function swapInPictures(copy: HTMLElement, canvases: readonly (HTMLCanvasElement | null)[]): void {
  const images = Array.from(copy.querySelectorAll("img"));
  if (images.length !== canvases.length) return;
  images.forEach((img, i) => {
    const canvas = canvases[i];
    if (!canvas) return;
    const adopted = copy.ownerDocument.adoptNode(canvas);
    adopted.style.cssText = img.style.cssText;
    adopted.className = img.className;
    Object.assign(adopted.style, {
      display: "block",
      flex: "none",
      width: `${canvas.dataset.width}px`,
      height: `${canvas.dataset.height}px`,
      minHeight: "0",
      maxWidth: "none",
    });
    img.replaceWith(adopted);
  });
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** How long a slide may wait for a diagram still being drawn before it is captured as it is. */
const DIAGRAM_WAIT_MS = 5000;

/**
 * Waits until `slide` can be captured: its fonts loaded and no diagram of it still drawing. Drawing a slide
 * is synchronous and its diagrams were drawn beforehand, so a slide is usually ready at once; it is not
 * waited for by animation frames, which cost two frames a slide and add nothing the capture reads.
 */
async function slideReady(slide: HTMLElement): Promise<void> {
  const until = performance.now() + DIAGRAM_WAIT_MS;
  while (slide.querySelector("[data-diagram-pending]") && performance.now() < until) await nextFrame();
  await loadSlideFonts(slide);
}

/** How many slides may be captured at once; each holds its copy's frame and, once drawn, its canvas
 * (33 MB at twice 1920×1080). The copies' waits on their frames overlap; each copy is given the page's
 * sheets and faces (`dressCopy`), so copies made side by side lay their slides out as the page does. */
export const CAPTURES_IN_FLIGHT = 3;

/** What the capturer leaves out of the copy of the page it makes for every slide: preload links of the
 * app's own chunks, the head's style sheets (the copy is given them as text with the page's faces,
 * `dressCopy`), and everything in the body beside the slide's host (the app itself, whose copying would
 * otherwise cost more than the slide, once per slide). */
export function ignoredByCapture(host: Element): (element: Element) => boolean {
  return (element) => {
    if (element.localName === "link" && (element.getAttribute("rel") ?? "").toLowerCase() === "modulepreload") return true;
    if (isHeadSheet(element)) return true;
    const inBody = element.ownerDocument.body?.contains(element) ?? false;
    return inBody && !element.contains(host) && !host.contains(element);
  };
}

export interface PictureExportOptions {
  /** Font faces for the diagrams' labels (`diagramFontFaceCss`); without them the labels use a system font. */
  diagramFontCss?: string;
}

/** Draws each slide off screen and hands its canvas to `onSlide`, one slide after the other. */
export async function rasterizeDeck(
  deck: SlideDeck,
  theme: Theme,
  onSlide: (canvas: HTMLCanvasElement, position: number) => Promise<void> | void,
  scale = 2,
  options: PictureExportOptions = {},
): Promise<void> {
  if (typeof document === "undefined" || !document.body) throw new Error("rasterizeDeck requires a DOM");
  const { default: html2canvas } = await import("html2canvas");
  // A slide is captured as soon as it is drawn: its diagrams must be drawn by then.
  await predrawDiagrams(deck, theme);
  const dims = aspectDimensions(deck.aspect_ratio);
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  Object.assign(host.style, {
    position: "fixed",
    top: "0px",
    left: "-99999px",
    width: `${dims.widthPx}px`,
    height: `${dims.heightPx}px`,
    pointerEvents: "none",
  });
  document.body.appendChild(host);
  const ignored = ignoredByCapture(host);
  const measureStyle = document.createElement("style");
  measureStyle.textContent = MEASURE_IMAGE_RULE;
  document.head.appendChild(measureStyle);
  // Read once the measuring rule is in: the copies are given the page's sheets with it.
  const styles = copyStyles();
  const root = createRoot(host);
  // Captures in flight, oldest first. The capturer copies the slide when it is called and then waits on
  // its copy's frame (styles, fonts, pictures) before drawing; the next slides are drawn and their
  // captures started meanwhile, so those waits overlap instead of adding up. Slides still reach `onSlide`
  // one at a time and in order.
  const inFlight: { position: number; canvas: Promise<HTMLCanvasElement> }[] = [];
  const handOldest = async () => {
    const oldest = inFlight.shift()!;
    await onSlide(await oldest.canvas, oldest.position);
  };
  try {
    const total = deck.slides.length;
    for (const [position, slide] of deck.slides.entries()) {
      flushSync(() =>
        root.render(<SlideRenderer deck={deck} slide={slide} theme={theme} index={position + 1} total={total} showChrome />),
      );
      const element = host.firstElementChild as HTMLElement | null;
      if (!element) continue;
      // A theme's fonts load on first use; the capture measures and draws with whatever is loaded.
      await slideReady(element);
      const copyStyle = await styles();
      await diagramsAsPictures(element, options.diagramFontCss);
      const restoreIcons = await iconsAsPictures(element);
      let canvas: Promise<HTMLCanvasElement>;
      let pictures: (HTMLCanvasElement | null)[] = [];
      try {
        pictures = await coverPictures(element, scale);
        // The copy is made within this call, so the host is free for the next slide once it returns.
        canvas = html2canvas(element, {
          scale,
          backgroundColor: theme.palette?.bg || null,
          logging: false,
          useCORS: true,
          ignoreElements: ignored,
          onclone: async (copy, clone) => {
            swapInPictures(clone, pictures);
            plainColors(clone);
            await dressCopy(copy, copyStyle);
          },
        });
      } finally {
        restoreIcons();
      }
      // A failure is reported when its slide's turn comes, not as an unhandled rejection before it.
      canvas.catch(() => undefined);
      // The copy has drawn the cropped pictures once the capture is over.
      void canvas.finally(() => pictures.forEach((picture) => picture && releaseCanvas(picture))).catch(() => undefined);
      inFlight.push({ position, canvas });
      while (inFlight.length >= CAPTURES_IN_FLIGHT) await handOldest();
    }
    while (inFlight.length > 0) await handOldest();
  } finally {
    // The copies still being made read the measuring rule; they end before it goes.
    await Promise.allSettled(inFlight.map((capture) => capture.canvas));
    root.unmount();
    host.remove();
    measureStyle.remove();
  }
}

export async function exportPdf(deck: SlideDeck, theme: Theme, options: PictureExportOptions = {}): Promise<Uint8Array> {
  const count = deck.slides.length;
  if (count > PDF_SLIDE_CAP) throw new Error(pdfCapMessage(count));
  const { jsPDF } = await import("jspdf");
  const { widthIn, heightIn } = aspectDimensions(deck.aspect_ratio);
  const orientation = widthIn > heightIn ? "landscape" : "portrait";
  const pdf = new jsPDF({ unit: "in", format: [widthIn, heightIn], orientation, compress: true });
  // Viewers and file managers show the deck's title rather than the file's name.
  pdf.setProperties({ title: deck.title });
  // Each slide's picture is encoded (in workers where the engine allows) while the next slides are drawn
  // and captured. Pages go in in order; at most JPEG_WORKERS encodings are in flight, each holding its
  // slide's pixels.
  let pages = Promise.resolve();
  const encodings: Promise<void>[] = [];
  const encoder = jpegEncoder((canvas, quality) => canvasBytes(canvas, "image/jpeg", quality));
  try {
    await rasterizeDeck(
      deck,
      theme,
      async (canvas, position) => {
        while (encodings.length >= JPEG_WORKERS) await encodings.shift();
        const jpeg = encoder.encode(canvas, 0.92).finally(() => releaseCanvas(canvas));
        pages = Promise.all([pages, jpeg]).then(([, bytes]) => {
          if (position > 0) pdf.addPage([widthIn, heightIn], orientation);
          pdf.addImage(bytes, "JPEG", 0, 0, widthIn, heightIn, `slide-${position + 1}`, "FAST");
        });
        // A failed encoding ends the export at its slide, not later at the end.
        pages.catch(() => undefined);
        encodings.push(pages);
      },
      2,
      options,
    );
    await pages;
  } finally {
    encoder.close();
  }
  return new Uint8Array(pdf.output("arraybuffer"));
}

/** Gives a canvas's pixels back at once: a slide's canvas holds 33 MB at twice 1920×1080, and left to the
 * garbage collector an export's canvases piled up and each export in a session ran slower than the last. */
export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

/** The canvas encoded as `type`, as bytes: no data URL's base64 text is made and read back. */
function canvasBytes(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Uint8Array> {
  return new Promise<Blob>((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("canvas.toBlob failed"))), type, quality),
  ).then(async (blob) => new Uint8Array(await blob.arrayBuffer()));
}


export function pngEntryName(position: number): string {
  return `slide-${String(position + 1).padStart(3, "0")}.png`;
}

export async function exportPngZip(deck: SlideDeck, theme: Theme, options: PictureExportOptions = {}): Promise<Uint8Array> {
  const { default: JSZip } = await import("jszip");
  const zip = new JSZip();
  const folder = zip.folder(sanitizeFileName(deck.title))!;
  await rasterizeDeck(deck, theme, async (canvas, position) => {
    folder.file(pngEntryName(position), await canvasBytes(canvas, "image/png").finally(() => releaseCanvas(canvas)));
  }, 2, options);
  return zip.generateAsync({ type: "uint8array" });
}
