// One self-contained HTML page of a deck: every slide at its native size, one shown at a time, scaled to
// the window by a small key-driven script. The page is opened anywhere and has no content security policy
// of its own, so every deck and theme value is escaped for the place it is written to: text and attribute
// values as HTML, theme values so that none can close the style element, rich text rebuilt by
// `sanitizeRichText`, diagram SVG through the diagram sanitiser. The script carries no deck data.
import type { Slide, SlideBlock, SlideDeck, Theme } from "../../api/types";
import { sanitizeDiagramSvg } from "./diagram_svg";
import { aspectDimensions, placeBlocks, regionRect, type LayoutRect, type Region } from "./geometry";
import { cssUrl, escapeHtml, imageSourceUrl, sanitizeRichText } from "./rich_text";
import { themeStyleElementCss } from "./theme_vars";

const esc = (value: unknown): string => escapeHtml(value === null || value === undefined ? "" : String(value));
const rich = (text: string | null | undefined): string => sanitizeRichText(text);
const num = (value: unknown): number => (Number.isFinite(Number(value)) ? Number(value) : 0);

const STYLE_RULES = [
  "* { box-sizing: border-box; }",
  "html, body { margin: 0; padding: 0; height: 100%; background: #0a0a0a; color: var(--slide-fg); font-family: var(--slide-font-body); overflow: hidden; }",
  ".deck { width: 100vw; height: 100vh; display: flex; align-items: center; justify-content: center; }",
  ".slide-canvas { position: relative; width: var(--canvas-w); height: var(--canvas-h); background: var(--slide-bg); border-radius: var(--slide-radius); overflow: hidden; transform-origin: center; box-shadow: 0 12px 40px rgba(0,0,0,0.4); }",
  ".slide-region { position: absolute; box-sizing: border-box; overflow: hidden; }",
  ".slide-title { font-family: var(--slide-font-heading); font-weight: 700; color: var(--slide-primary); }",
  ".slide-bullets { list-style: none; margin: 0; padding: 0; font-size: 18px; color: var(--slide-fg); }",
  ".slide-bullets li { display: flex; gap: 10px; align-items: flex-start; margin-bottom: 4px; }",
  ".slide-bullets li > span.marker { color: var(--slide-accent); font-weight: 700; min-width: 16px; text-align: center; }",
  ".slide-quote blockquote { margin: 0; font-family: var(--slide-font-heading); font-weight: 600; font-size: 36px; color: var(--slide-primary); }",
  ".slide-paragraph { font-size: 18px; line-height: 1.45; }",
  ".slide-table { width: 100%; border-collapse: collapse; font-size: 14px; }",
  ".slide-table th { text-align: left; padding: 8px 10px; border-bottom: 2px solid var(--slide-accent); background: var(--slide-bg-alt); font-weight: 700; }",
  ".slide-table td { padding: 6px 10px; border-bottom: 1px solid rgba(120,120,120,0.2); vertical-align: top; }",
  ".slide-code { background: var(--slide-bg-alt); border-radius: var(--slide-radius); padding: 12px; font-family: var(--slide-font-mono); font-size: 13px; overflow: auto; }",
  // A browser gives `code` its own monospace; the block's font is the theme's.
  ".slide-code code { font: inherit; }",
  // The picture takes what its caption leaves of the region, as the slides draw it.
  ".slide-image img { display: block; width: 100%; flex: 1 1 0; min-height: 0; object-fit: cover; border-radius: var(--slide-radius); }",
  ".slide-stat { display: flex; flex-direction: column; justify-content: center; padding: 12px; background: var(--slide-bg-alt); border-radius: var(--slide-radius); }",
  ".slide-stat .value { font-size: 56px; font-weight: 800; color: var(--slide-accent); font-family: var(--slide-font-heading); }",
  ".slide-stat .label { font-size: 14px; color: var(--slide-muted); }",
  ".slide-callout { display: flex; gap: 12px; padding: 14px; border-radius: var(--slide-radius); border: 1px solid var(--slide-accent); background: rgba(255,255,255,0.04); }",
  ".slide-page-number { position: absolute; right: 6%; bottom: 1.5%; font-size: 11px; color: var(--slide-muted); font-family: var(--slide-font-mono); }",
  ".slide-footer-rule { position: absolute; left: 6%; right: 6%; bottom: 6%; height: 1px; background: rgba(120,120,120,0.35); }",
  ".slide { display: none; }",
  ".slide.active { display: block; }",
  ".controls { position: fixed; bottom: 16px; left: 50%; transform: translateX(-50%); background: rgba(0,0,0,0.6); padding: 8px 14px; border-radius: 999px; color: #fff; font-size: 12px; font-family: var(--slide-font-mono); }",
  "@media (prefers-reduced-motion: reduce) { .slide-canvas { transition: none !important; } }",
];

// The canvas size is read from the laid-out element, so the script is the same text for every deck.
const NAV_SCRIPT = `(function () {
  var slides = document.querySelectorAll(".slide");
  var controls = document.getElementById("controls");
  var current = 0;
  function fit() {
    var canvas = slides[current] && slides[current].querySelector(".slide-canvas");
    if (!canvas) return;
    var s = Math.min((window.innerWidth - 48) / canvas.offsetWidth, (window.innerHeight - 80) / canvas.offsetHeight);
    canvas.style.transform = "scale(" + s + ")";
  }
  function show(i) {
    if (i < 0 || i >= slides.length) return;
    slides[current].classList.remove("active");
    slides[i].classList.add("active");
    current = i;
    controls.textContent = (i + 1) + " / " + slides.length;
    fit();
  }
  document.addEventListener("keydown", function (e) {
    if (e.key === "ArrowRight" || e.key === " " || e.key === "PageDown") { e.preventDefault(); show(current + 1); }
    else if (e.key === "ArrowLeft" || e.key === "PageUp") { e.preventDefault(); show(current - 1); }
    else if (e.key === "Home") show(0);
    else if (e.key === "End") show(slides.length - 1);
  });
  window.addEventListener("resize", fit);
  show(0);
})();`;

function bulletMarker(style: string, position: number): string {
  if (style === "number") return `${position + 1}.`;
  if (style === "check") return "✓";
  return "•";
}

export function blockHtml(block: SlideBlock): string {
  switch (block.kind) {
    case "title":
      return `<div class="slide-title" style="font-size:36px;line-height:1.1">${rich(block.text)}</div>`;
    case "subtitle":
      return `<div style="font-size:22px;color:var(--slide-muted)">${rich(block.text)}</div>`;
    case "paragraph":
      return `<div class="slide-paragraph">${rich(block.text)}</div>`;
    case "bullets": {
      const items = (block.items ?? []).map((item, i) => {
        const depth = Math.min(2, Math.max(0, Math.trunc(num(item.depth))));
        return `<li style="padding-left:${depth * 24}px"><span class="marker">${esc(bulletMarker(block.style, i))}</span><span>${rich(item.text)}</span></li>`;
      });
      return `<ol class="slide-bullets">${items.join("")}</ol>`;
    }
    case "stats": {
      const items = block.items ?? [];
      const cells = items.map(
        (item) => `<div class="slide-stat"><div class="value">${esc(item.value)}</div><div class="label">${esc(item.label)}</div></div>`,
      );
      return `<div style="display:grid;grid-template-columns:repeat(${items.length || 1},1fr);gap:16px;height:100%">${cells.join("")}</div>`;
    }
    case "quote": {
      const cite = block.attribution
        ? `<cite style="display:block;margin-top:12px;font-style:normal;font-size:16px;color:var(--slide-muted)">— ${esc(block.attribution)}</cite>`
        : "";
      return `<div class="slide-quote"><blockquote>${rich(block.text)}${cite}</blockquote></div>`;
    }
    case "table": {
      const head = (block.headers ?? []).map((h) => `<th>${esc(h)}</th>`).join("");
      const body = (block.rows ?? []).map((row) => `<tr>${(row ?? []).map((c) => `<td>${esc(c)}</td>`).join("")}</tr>`).join("");
      return `<table class="slide-table"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
    }
    case "code":
      return `<pre class="slide-code"><code>${esc(block.source)}</code></pre>`;
    case "image": {
      const url = imageSourceUrl(block.src);
      if (!url) {
        return `<div style="display:flex;align-items:center;justify-content:center;height:100%;color:var(--slide-muted)">${esc(block.alt || "Missing image")}</div>`;
      }
      const caption = block.caption
        ? `<figcaption style="margin-top:6px;font-size:12px;color:var(--slide-muted);font-style:italic">${esc(block.caption)}</figcaption>`
        : "";
      return `<figure class="slide-image" style="margin:0;height:100%;display:flex;flex-direction:column"><img src="${esc(url)}" alt="${esc(block.alt)}">${caption}</figure>`;
    }
    case "callout":
      return `<div class="slide-callout">${rich(block.text)}</div>`;
    case "spacer":
      return `<div style="height:${num(block.height_pct)}%"></div>`;
    default:
      return "";
  }
}

function regionHtml(rect: LayoutRect, content: string): string {
  return `<div class="slide-region" style="left:${rect.xPct}%;top:${rect.yPct}%;width:${rect.wPct}%;height:${rect.hPct}%">${content}</div>`;
}

/** The slide's background as CSS text; it is attribute-escaped where it is written. */
function backgroundCss(slide: Slide, theme: Theme): string {
  const bg = slide.background;
  if (bg) return bg.kind === "image" ? `${cssUrl(String(bg.value ?? ""))} center/cover no-repeat` : String(bg.value ?? "");
  const p = theme.palette;
  const alt = slide.layout === "section_header" || slide.layout === "closing";
  return String((alt ? p?.bg_alt || p?.bg : p?.bg) ?? "");
}

function sectionHtml(slide: Slide, theme: Theme, position: number, total: number): string {
  const n = position + 1;
  const parts: string[] = [];
  // The blocks the renderer draws: the first of each region and the columns of the first columns block.
  const { placed, columns } = placeBlocks(slide);
  for (const [region, { block }] of placed) parts.push(regionHtml(regionRect(slide.layout, region)!, blockHtml(block)));
  for (const [region, column] of columns) {
    const rect = regionRect(slide.layout, region as Region);
    if (!rect) continue;
    const heading = column.heading ? `<div class="slide-title" style="font-size:22px;margin-bottom:4px">${esc(column.heading)}</div>` : "";
    parts.push(regionHtml(rect, heading + (column.blocks ?? []).map(blockHtml).join("")));
  }
  const diagramRect = regionRect(slide.layout, "diagram");
  if (slide.layout === "diagram_focus" && slide.diagram && diagramRect) {
    const svg = slide.diagram.cached_svg ? sanitizeDiagramSvg(slide.diagram.cached_svg) : "";
    // Centred in its region, as the slides draw it.
    const content = svg
      ? `<div class="slide-diagram" style="display:flex;align-items:center;justify-content:center;height:100%">${svg}</div>`
      : `<pre style="font-family:var(--slide-font-mono);white-space:pre-wrap;font-size:11px;color:var(--slide-muted)">${esc(slide.diagram.mermaid_source)}</pre>`;
    parts.push(regionHtml(diagramRect, content));
  }
  if (theme.decoration?.footer_rule) parts.push(`<div class="slide-footer-rule"></div>`);
  if (theme.decoration?.page_numbers) parts.push(`<div class="slide-page-number">${n} / ${total}</div>`);
  const cls = position === 0 ? "slide active" : "slide";
  return `<section class="${cls}" data-index="${n}"><div class="slide-canvas" style="background:${esc(backgroundCss(slide, theme))}">\n${parts.join("\n")}\n</div></section>`;
}

/** The page's language tag: the deck's language when it is a language tag, "en" when it is empty, and none
 * for "auto" (the language of the documents, unknown here) or any other text. */
export function htmlLanguage(language: string | null | undefined): string | null {
  const text = String(language ?? "").trim();
  if (text === "") return "en";
  if (text.toLowerCase() === "auto") return null;
  return /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$/.test(text) ? text : null;
}

export interface HtmlExportOptions {
  /** @font-face rules carrying the faces the deck is drawn with, so the file needs nothing outside itself. */
  fontFaceCss?: string;
}

export function exportHtml(deck: SlideDeck, theme: Theme, options: HtmlExportOptions = {}): string {
  const dims = aspectDimensions(deck.aspect_ratio);
  const total = deck.slides.length;
  const lang = htmlLanguage(deck.language);
  const css = [
    ...(options.fontFaceCss ? [options.fontFaceCss] : []),
    themeStyleElementCss(theme),
    `:root { --canvas-w: ${dims.widthPx}px; --canvas-h: ${dims.heightPx}px; }`,
    ...STYLE_RULES,
  ].join("\n");
  const sections = deck.slides.map((s, i) => sectionHtml(s, theme, i, total)).join("\n");
  return [
    "<!doctype html>",
    lang === null ? "<html>" : `<html lang="${esc(lang)}">`,
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${esc(deck.title)}</title>`,
    `<style>\n${css}\n</style>`,
    "</head>",
    "<body>",
    `<div class="deck">\n${sections}\n</div>`,
    `<div class="controls" id="controls">1 / ${total}</div>`,
    `<script>\n${NAV_SCRIPT}\n</script>`,
    "</body>",
    "</html>",
    "",
  ].join("\n");
}
