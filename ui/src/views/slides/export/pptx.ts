// The PowerPoint export: every slide rebuilt from the deck's data as editable text boxes, tables,
// pictures and shapes at the renderer's region geometry. The PPTX writer is loaded on first use.
import type { Slide, SlideBlock, SlideDeck, Theme } from "../../../api/types";
import { sanitizeDiagramSvg, viewBoxAspect } from "../../../lib/slides/diagram_svg";
import { aspectDimensions, placeBlocks, regionRect, type AspectDims, type Region } from "../../../lib/slides/geometry";
import { pictureSizeFromDataUrl } from "../../../lib/slides/picture_fit";
import { addSvgStyle } from "./embedded_fonts";
import { imageSourceUrl, richTextToPlain } from "../../../lib/slides/rich_text";

type Pptx = InstanceType<typeof import("pptxgenjs").default>;
type PptxSlide = ReturnType<Pptx["addSlide"]>;

/** A rectangle in inches. */
export interface InchRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Ctx {
  pptx: Pptx;
  slide: PptxSlide;
  dims: AspectDims;
  colors: { fg: string; muted: string; accent: string; primary: string; fill: string };
  fonts: { heading: string; body: string; mono: string };
}

/** A palette colour as the writer takes it: hex digits without the number sign. */
export function pptxColor(value: string | null | undefined): string {
  return String(value ?? "").trim().replace(/^#/, "");
}

/** The first family of a font stack, without its quotes. */
export function firstFontFamily(stack: string | null | undefined): string {
  let first = String(stack ?? "").split(",")[0].trim();
  if (/^["']/.test(first)) first = first.slice(1);
  if (/["']$/.test(first)) first = first.slice(0, -1);
  return first;
}

export function inchRect(rect: { xPct: number; yPct: number; wPct: number; hPct: number }, dims: AspectDims): InchRect {
  return {
    x: (rect.xPct / 100) * dims.widthIn,
    y: (rect.yPct / 100) * dims.heightIn,
    w: (rect.wPct / 100) * dims.widthIn,
    h: (rect.hPct / 100) * dims.heightIn,
  };
}

const plain = (text: string | null | undefined): string => richTextToPlain(text);

const TABLE_FONT_PT = 11;
/** Top and bottom cell margins of the writer, in inches. */
const CELL_MARGIN_IN = 0.05;
const LINE_SPACING = 1.2;

/** The least height of a table row in inches: its tallest cell's lines at `fontPt`, with the cell margins.
 * Wrapped lines are left to the reader, which grows a row to fit its text. */
export function tableRowHeight(cells: readonly string[], fontPt: number): number {
  const lines = Math.max(1, ...cells.map((text) => text.split(/\r\n|\r|\n/).length));
  return (lines * fontPt * LINE_SPACING) / 72 + 2 * CELL_MARGIN_IN;
}

/** The height a picture's caption takes under it, in inches. */
const CAPTION_IN = 0.3;

/**
 * The writer's options for a picture of `url` filling `frame` as the slides draw it (cropped to cover,
 * centred). The writer works the crop out from the picture's own proportions, given as its size; a picture
 * whose size cannot be read is given the frame's, which stretches it as before.
 */
export function coveringPicture(url: string, frame: InchRect) {
  const size = pictureSizeFromDataUrl(url);
  const own = size ? { w: frame.w, h: (frame.w * size.h) / size.w } : { w: frame.w, h: frame.h };
  return { x: frame.x, y: frame.y, w: own.w, h: own.h, sizing: { type: "cover" as const, w: frame.w, h: frame.h } };
}

/** The slides' disc marks by depth: •, ◦, ▪ (as character codes). */
const DISC_MARKS = ["2022", "25E6", "25AA"];

/** A bullet's mark as the slides draw it: numbers count the items of the list whatever their depth, a check
 * list shows ✓, a disc list a mark of its depth; each item is indented by its depth besides. */
export function bulletMark(style: string | null | undefined, depth: number, position: number) {
  if (style === "number") return { type: "number" as const, numberStartAt: position + 1 };
  if (style === "check") return { characterCode: "2713" };
  return { characterCode: DISC_MARKS[depth] ?? DISC_MARKS[0] };
}

function drawBlock(ctx: Ctx, block: SlideBlock, r: InchRect): void {
  const { slide, colors, fonts } = ctx;
  const box = { x: r.x, y: r.y, w: r.w, h: r.h };
  // The writer centres a text box's text unless told otherwise; the slides draw every block but the title,
  // the quote, the stats and the image's place from the top of its region.
  const top = { ...box, valign: "top" as const };
  switch (block.kind) {
    case "title":
      slide.addText(plain(block.text) || "Untitled slide", {
        ...box, fontSize: 32, bold: true, color: colors.primary, fontFace: fonts.heading, valign: "middle",
      });
      return;
    case "subtitle":
      slide.addText(plain(block.text), { ...top, fontSize: 18, color: colors.muted, fontFace: fonts.body });
      return;
    case "paragraph":
      slide.addText(plain(block.text), {
        ...top,
        fontSize: block.emphasis === "lead" ? 18 : 14,
        italic: block.emphasis === "quote",
        color: colors.fg,
        fontFace: fonts.body,
      });
      return;
    case "bullets": {
      const runs = (block.items ?? []).map((item, i) => {
        const depth = Math.min(2, Math.max(0, Math.trunc(Number(item.depth) || 0)));
        return { text: plain(item.text), options: { bullet: bulletMark(block.style, depth, i), indentLevel: depth, breakLine: true } };
      });
      if (runs.length > 0) slide.addText(runs, { ...top, fontSize: 14, color: colors.fg, fontFace: fonts.body });
      return;
    }
    case "stats": {
      const items = block.items ?? [];
      const c = r.w / Math.max(1, items.length);
      items.forEach((item, i) => {
        const x = r.x + i * c;
        slide.addText(String(item.value ?? ""), {
          x, y: r.y, w: c - 0.1, h: 0.6 * r.h, fontSize: 36, bold: true, color: colors.accent, fontFace: fonts.heading,
        });
        slide.addText(String(item.label ?? ""), {
          x, y: r.y + 0.6 * r.h, w: c - 0.1, h: 0.4 * r.h, fontSize: 11, color: colors.muted, fontFace: fonts.body,
        });
      });
      return;
    }
    case "quote":
      slide.addText(plain(block.text), {
        ...box, fontSize: 24, italic: true, color: colors.primary, fontFace: fonts.heading, valign: "middle",
      });
      if (block.attribution) {
        slide.addText(`— ${block.attribution}`, {
          x: r.x, y: r.y + r.h - 0.45, w: r.w, h: 0.3, fontSize: 11, color: colors.muted, fontFace: fonts.body,
        });
      }
      return;
    case "table": {
      const headers = block.headers ?? [];
      const rows = [
        headers.map((h) => ({
          text: String(h ?? ""),
          options: { bold: true, color: colors.fg, fill: { color: colors.fill }, fontFace: fonts.heading },
        })),
        ...(block.rows ?? []).map((row) =>
          (row ?? []).map((cell) => ({ text: String(cell ?? ""), options: { color: colors.fg, fontFace: fonts.body } })),
        ),
      ].filter((row) => row.length > 0);
      if (rows.length > 0) {
        // Each row as tall as its text, never stretched over the region: a row's height is its least
        // height, so a reader grows a row whose text wraps.
        const rowH = rows.map((row) => tableRowHeight(row.map((cell) => cell.text), TABLE_FONT_PT));
        slide.addTable(rows, {
          x: r.x,
          y: r.y,
          w: r.w,
          h: rowH.reduce((a, b) => a + b, 0),
          rowH,
          fontSize: TABLE_FONT_PT,
          valign: "top",
          border: { type: "solid", pt: 0.5, color: colors.muted },
        });
      }
      return;
    }
    case "code":
      slide.addText(String(block.source ?? ""), {
        ...top, fontSize: 11, color: colors.fg, fill: { color: colors.fill }, fontFace: fonts.mono,
      });
      return;
    case "image": {
      const url = imageSourceUrl(block.src);
      // Only data URLs are embedded; an address elsewhere is drawn as the image's place, as an AI
      // suggestion is, since the writer would drop a picture it cannot read.
      if (url && url.startsWith("data:")) {
        // As the slides draw it: the caption under the picture, the picture cropped to cover what is left.
        const frame = { ...box, h: block.caption ? Math.max(0.1, r.h - CAPTION_IN) : r.h };
        slide.addImage({ data: url, ...coveringPicture(url, frame), altText: block.alt ?? "" });
      } else {
        slide.addShape(ctx.pptx.ShapeType.rect, { ...box, fill: { color: colors.fill }, line: { color: colors.muted, width: 0.5 } });
        slide.addText("(image)", {
          ...box, fontSize: 10, color: colors.muted, fontFace: fonts.body, align: "center", valign: "middle",
        });
      }
      if (url && block.caption) {
        slide.addText(block.caption, {
          x: r.x, y: r.y + r.h - CAPTION_IN, w: r.w, h: 0.25, fontSize: 9, italic: true, color: colors.muted, fontFace: fonts.body,
        });
      }
      return;
    }
    case "callout":
      slide.addText(plain(block.text), {
        ...top,
        fontSize: 13,
        color: colors.fg,
        fontFace: fonts.body,
        fill: { color: colors.fill, transparency: 25 },
        line: { color: colors.accent, width: 1 },
      });
      return;
    default:
      return;
  }
}

/** Where a drawing of width-to-height `aspect` sits in `box`: as large as fits, centred, proportions kept;
 * the whole box when the proportions are not known. */
export function fitInside(box: InchRect, aspect: number): InchRect {
  if (!(aspect > 0) || !(box.w > 0) || !(box.h > 0)) return { ...box };
  const w = Math.min(box.w, box.h * aspect);
  const h = w / aspect;
  return { x: box.x + (box.w - w) / 2, y: box.y + (box.h - h) / 2, w, h };
}

/** Pixels per inch of a diagram picture: twice the screen's 96, as the PDF and PNG exports capture at. */
const DIAGRAM_PX_PER_IN = 192;

/** A cached diagram SVG as a PNG picture filling `box` as far as its proportions allow (on a transparent
 * ground: the diagram is drawn in the theme's colours, for the slide's own background), with where it goes;
 * null when it cannot be drawn (no DOM, no SVG, a picture that does not load). */
export async function diagramPicture(svg: string, box: InchRect, fontCss = ""): Promise<(InchRect & { data: string }) | null> {
  if (typeof document === "undefined") return null;
  try {
    const holder = document.createElement("div");
    holder.innerHTML = sanitizeDiagramSvg(svg);
    const root = holder.querySelector("svg");
    if (!root) return null;
    const place = fitInside(box, viewBoxAspect(root));
    const width = Math.max(1, Math.round(place.w * DIAGRAM_PX_PER_IN));
    const height = Math.max(1, Math.round(place.h * DIAGRAM_PX_PER_IN));
    root.setAttribute("width", String(width));
    root.setAttribute("height", String(height));
    root.style.removeProperty("background");
    root.style.removeProperty("background-color");
    addSvgStyle(root, fontCss);
    const xml = new XMLSerializer().serializeToString(root);
    const image = new Image();
    const loaded = new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("diagram picture did not load"));
    });
    image.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(xml);
    await loaded;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext("2d");
    if (!g) return null;
    g.drawImage(image, 0, 0, width, height);
    const png = canvas.toDataURL("image/png");
    return png.startsWith("data:image/png") ? { ...place, data: png } : null;
  } catch {
    return null;
  }
}

async function drawDiagram(ctx: Ctx, s: Slide, fontCss: string): Promise<void> {
  const rect = regionRect(s.layout, "diagram");
  if (s.layout !== "diagram_focus" || !s.diagram || !rect) return;
  const r = inchRect(rect, ctx.dims);
  const picture = s.diagram.cached_svg ? await diagramPicture(s.diagram.cached_svg, r, fontCss) : null;
  if (picture) {
    ctx.slide.addImage({ data: picture.data, x: picture.x, y: picture.y, w: picture.w, h: picture.h, altText: "Diagram" });
    return;
  }
  ctx.slide.addText(s.diagram.mermaid_source ?? "", {
    ...r, fontSize: 9, color: ctx.colors.muted, fontFace: ctx.fonts.mono, valign: "top",
  });
}

export interface PptxOptions {
  /** Font faces for the diagrams' labels, which the file carries inside its diagram pictures. */
  diagramFontCss?: string;
}

export async function exportPptx(deck: SlideDeck, theme: Theme, options: PptxOptions = {}): Promise<Uint8Array> {
  const { default: PptxGenJS } = await import("pptxgenjs");
  const pptx = new PptxGenJS();
  pptx.author = "Veldaquist Slide Generator";
  pptx.company = "";
  pptx.title = deck.title;
  const dims = aspectDimensions(deck.aspect_ratio);
  if (deck.aspect_ratio === "standard4x3") pptx.layout = "LAYOUT_4x3";
  else if (deck.aspect_ratio === "a4_portrait") {
    pptx.defineLayout({ name: "A4_PORTRAIT", width: dims.widthIn, height: dims.heightIn });
    pptx.layout = "A4_PORTRAIT";
  } else pptx.layout = "LAYOUT_WIDE";

  const p = theme.palette;
  const colors = {
    fg: pptxColor(p?.fg),
    muted: pptxColor(p?.muted),
    accent: pptxColor(p?.accent),
    primary: pptxColor(p?.primary),
    fill: pptxColor(p?.bg_alt || p?.bg),
  };
  const t = theme.typography;
  const fonts = { heading: firstFontFamily(t?.heading_font), body: firstFontFamily(t?.body_font), mono: firstFontFamily(t?.mono_font) };
  const total = deck.slides.length;

  for (const [position, s] of deck.slides.entries()) {
    const slide = pptx.addSlide();
    const base = pptxColor(s.layout === "section_header" || s.layout === "closing" ? p?.bg_alt || p?.bg : p?.bg);
    const bg = s.background;
    if (bg?.kind === "solid" && bg.value) slide.background = { color: pptxColor(bg.value) };
    else if (bg?.kind === "image" && String(bg.value ?? "").startsWith("data:")) slide.background = { data: bg.value };
    else slide.background = { color: base };
    if (s.speaker_notes) slide.addNotes(s.speaker_notes);

    const ctx: Ctx = { pptx, slide, dims, colors, fonts };
    // The blocks the renderer draws: the first of each region, and the columns of the first columns block.
    const { placed, columns } = placeBlocks(s);
    for (const [region, { block }] of placed) drawBlock(ctx, block, inchRect(regionRect(s.layout, region)!, dims));
    for (const [region, column] of columns) {
      const rect = regionRect(s.layout, region as Region);
      if (!rect) continue;
      const r = inchRect(rect, dims);
      if (column.heading) {
        slide.addText(column.heading, {
          x: r.x, y: r.y, w: r.w, h: 0.4, fontSize: 16, bold: true, color: colors.primary, fontFace: fonts.heading,
        });
        r.y += 0.45;
        r.h -= 0.45;
      }
      const first = column.blocks?.[0];
      if (first && first.kind !== "columns" && r.h > 0) drawBlock(ctx, first, r);
    }
    await drawDiagram(ctx, s, options.diagramFontCss ?? "");
    if (theme.decoration?.page_numbers) {
      slide.addText(`${position + 1} / ${total}`, {
        x: dims.widthIn - 1, y: dims.heightIn - 0.45, w: 0.9, h: 0.3, fontSize: 9, color: colors.muted, fontFace: "Inter", align: "right",
      });
    }
  }
  const out = await pptx.write({ outputType: "uint8array" });
  const bytes = out instanceof Uint8Array ? out : new Uint8Array(out as ArrayBuffer);
  const multiLine = deck.slides.some((s) => /[\r\n]/.test(s.speaker_notes ?? ""));
  return multiLine ? notesLinesAsParagraphs(bytes) : bytes;
}

const NOTES_RUN = /<a:p><a:r>(<a:rPr\b[^>]*\/>)<a:t>([^<]*)<\/a:t><\/a:r>(<a:endParaRPr\b[^>]*\/>)<\/a:p>/;

/** The notes part with each line of its text a paragraph of its own (the writer puts the whole text, line
 * breaks and all, into one run); `xml` unchanged when its notes are not the writer's one run. */
export function splitNotesXml(xml: string): string {
  const holder = xml.indexOf('name="Notes Placeholder');
  if (holder < 0) return xml;
  const head = xml.slice(0, holder);
  const tail = xml.slice(holder);
  return (
    head +
    tail.replace(NOTES_RUN, (whole, rPr: string, text: string, endPr: string) => {
      const lines = text.split(/\r\n|\r|\n/);
      if (lines.length < 2) return whole;
      return lines
        .map((line) => (line ? `<a:p><a:r>${rPr}<a:t>${line}</a:t></a:r>${endPr}</a:p>` : `<a:p>${endPr}</a:p>`))
        .join("");
    })
  );
}

async function notesLinesAsParagraphs(bytes: Uint8Array): Promise<Uint8Array> {
  const { default: JSZip } = await import("jszip");
  const zip = await JSZip.loadAsync(bytes);
  for (const name of Object.keys(zip.files).filter((n) => /^ppt\/notesSlides\/notesSlide\d+\.xml$/.test(n))) {
    const xml = await zip.file(name)!.async("string");
    const split = splitNotesXml(xml);
    if (split !== xml) zip.file(name, split);
  }
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}
