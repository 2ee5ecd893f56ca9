// Mermaid diagrams drawn from their source, in the colours of the deck's theme. One function serves every
// place a diagram is shown: the canvas, the presenter, the picture exports, the PowerPoint and HTML files
// and the Diagram tab's preview. Mermaid runs in its strict security level with text labels, one drawing at
// a time (each drawing sets Mermaid's page-wide configuration first), and every result, a picture or a
// parse error, is kept per source and theme so a slide shown again is drawn at once.
import type { Theme } from "../../../api/types";

type MermaidApi = typeof import("mermaid").default;
let mermaidModule: Promise<MermaidApi> | null = null;

function loadMermaid(): Promise<MermaidApi> {
  mermaidModule ??= import("mermaid").then(({ default: mermaid }) => mermaid);
  mermaidModule.catch(() => {
    mermaidModule = null;
  });
  return mermaidModule;
}

const FONT = "Inter, system-ui, sans-serif";

/** Mermaid's settings for every drawing: no drawing on page load, strict security, and labels as SVG text
 * (HTML labels sit in foreignObject, which a canvas capture of the diagram can lose or which can make the
 * canvas unreadable). */
function mermaidOptions(variables: DiagramColours | null, fallbackKind: "light" | "dark") {
  return {
    startOnLoad: false,
    securityLevel: "strict" as const,
    fontFamily: FONT,
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    ...(variables ? { theme: "base" as const, themeVariables: variables } : { theme: fallbackKind === "dark" ? ("dark" as const) : ("default" as const) }),
  };
}

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

function rgb(hex: string): [number, number, number] {
  const h = hex.slice(1);
  const full = h.length === 3 ? [...h].map((c) => c + c).join("") : h;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

function luminance(hex: string): number {
  const [r, g, b] = rgb(hex).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The contrast ratio of two hexadecimal colours (1 to 21). */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

export type DiagramColours = Record<string, string | boolean>;

/** Mermaid's theme variables for a deck theme: text in the theme's foreground, lines and borders in its
 * accent (in the foreground when the accent stands out too little from the background), boxes in its
 * alternate background. A palette whose colours are not plain hexadecimal gives none (Mermaid's own light
 * theme is used then), since Mermaid computes further shades from these values. */
export function diagramColours(theme: Theme | null | undefined): DiagramColours | null {
  const p = theme?.palette;
  if (!p) return null;
  const bg = p.bg;
  const fg = p.fg;
  const boxes = p.bg_alt || p.bg;
  const colours = [bg, fg, boxes, p.muted, p.accent, p.primary, p.success, p.warn, p.error];
  if (!colours.every((c) => typeof c === "string" && HEX.test(c))) return null;
  const line = contrastRatio(p.accent, bg) >= 3 ? p.accent : fg;
  return {
    darkMode: luminance(bg) < 0.18,
    background: bg,
    fontFamily: theme?.typography?.body_font || FONT,
    primaryColor: boxes,
    primaryTextColor: fg,
    primaryBorderColor: line,
    secondaryColor: boxes,
    secondaryTextColor: fg,
    secondaryBorderColor: line,
    tertiaryColor: bg,
    tertiaryTextColor: fg,
    tertiaryBorderColor: p.muted,
    lineColor: line,
    arrowheadColor: line,
    textColor: fg,
    titleColor: fg,
    nodeTextColor: fg,
    mainBkg: boxes,
    nodeBorder: line,
    edgeLabelBackground: bg,
    clusterBkg: boxes,
    clusterBorder: p.muted,
    noteBkgColor: boxes,
    noteTextColor: fg,
    noteBorderColor: p.muted,
    actorBkg: boxes,
    actorBorder: line,
    actorTextColor: fg,
    actorLineColor: line,
    signalColor: fg,
    signalTextColor: fg,
    labelBoxBkgColor: boxes,
    labelBoxBorderColor: line,
    labelTextColor: fg,
    loopTextColor: fg,
    sequenceNumberColor: bg,
    classText: fg,
    stateLabelColor: fg,
    transitionColor: line,
    transitionLabelColor: fg,
    relationColor: line,
    relationLabelColor: fg,
    relationLabelBackground: bg,
    gridColor: p.muted,
    sectionBkgColor: boxes,
    altSectionBkgColor: bg,
    sectionBkgColor2: boxes,
    taskBkgColor: p.accent,
    taskBorderColor: line,
    taskTextColor: bg,
    taskTextOutsideColor: fg,
    taskTextLightColor: fg,
    taskTextDarkColor: fg,
    activeTaskBkgColor: p.primary,
    activeTaskBorderColor: line,
    doneTaskBkgColor: p.muted,
    doneTaskBorderColor: p.muted,
    critBkgColor: p.error,
    critBorderColor: p.error,
    todayLineColor: p.warn,
    pie1: p.accent,
    pie2: p.primary,
    pie3: p.success,
    pie4: p.warn,
    pie5: p.error,
    pie6: p.muted,
    pieTitleTextColor: fg,
    pieSectionTextColor: bg,
    pieLegendTextColor: fg,
    pieStrokeColor: bg,
    pieOuterStrokeColor: line,
  };
}

export type DrawnDiagram = { svg: string } | { error: string };

const drawn = new Map<string, DrawnDiagram>();
const DRAWN_LIMIT = 64;
let queue: Promise<unknown> = Promise.resolve();
let drawings = 0;

function keyOf(source: string, colours: DiagramColours | null, kind: "light" | "dark"): string {
  return `${colours ? JSON.stringify(colours) : kind}\n${source}`;
}

function remember(key: string, result: DrawnDiagram): DrawnDiagram {
  drawn.delete(key);
  if (drawn.size >= DRAWN_LIMIT) drawn.delete(drawn.keys().next().value!);
  drawn.set(key, result);
  return result;
}

export interface DrawOptions {
  /** The deck's theme; without one, Mermaid's own light or dark theme. */
  theme?: Theme | null;
  fallbackKind?: "light" | "dark";
}

/** What an earlier drawing of this source in this theme gave, if it is still kept. */
export function drawnDiagram(source: string, options: DrawOptions = {}): DrawnDiagram | undefined {
  const key = keyOf(source, diagramColours(options.theme), options.fallbackKind ?? "light");
  return drawn.get(key);
}

/** Draws `source` as SVG text (not yet sanitised: every page that inserts it passes it through the diagram
 * sanitiser). A source that does not parse gives `{error}`; nothing is thrown. */
export function drawDiagram(source: string, options: DrawOptions = {}): Promise<DrawnDiagram> {
  const kind = options.fallbackKind ?? "light";
  const colours = diagramColours(options.theme);
  const key = keyOf(source, colours, kind);
  const hit = drawn.get(key);
  if (hit) return Promise.resolve(hit);
  const run = queue.then(async (): Promise<DrawnDiagram> => {
    const again = drawn.get(key);
    if (again) return again;
    let mermaid: MermaidApi;
    try {
      mermaid = await loadMermaid();
    } catch (err) {
      // Not kept: the next drawing tries to load Mermaid again.
      return { error: err instanceof Error ? err.message : String(err) };
    }
    try {
      mermaid.initialize(mermaidOptions(colours, kind));
      await mermaid.parse(source);
      drawings += 1;
      const { svg } = await mermaid.render(`diagram-${drawings}`, source);
      return remember(key, { svg });
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      return remember(key, { error: message || "The diagram could not be drawn." });
    }
  });
  queue = run.catch(() => undefined);
  return run;
}

/** Forgets every kept drawing (tests). */
export function forgetDrawnDiagrams(): void {
  drawn.clear();
}
