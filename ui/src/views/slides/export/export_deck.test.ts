// @vitest-environment jsdom
// The export action: its checks before the dialog, the dialog's answer, and one write per answer.
import { describe, expect, it, vi } from "vitest";
import type { SaveDialogOptions } from "../../../api/dialogs";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { buildExport, runDeckExport, type ExportDeps, type ExportFormat } from "./export_deck";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async () => true),
  render: vi.fn(async (id: string, source: string) => ({ svg: `<svg id="${id}"><text>drawn ${source}</text></svg>` })),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

function harness(over: Partial<ExportDeps> & { path?: string | null } = {}) {
  const toasts: { variant?: string; title?: string; description?: string }[] = [];
  const marks: (ExportFormat | null)[] = [];
  const dialogs: SaveDialogOptions[] = [];
  const writes: { path: string; bytes: Uint8Array }[] = [];
  const deps: ExportDeps = {
    themes: [TEST_THEME],
    toast: (t) => toasts.push(t),
    setExporting: (f) => marks.push(f),
    saveDialog: async (o) => {
      dialogs.push(o);
      return over.path === undefined ? "/out/file" : over.path;
    },
    writeExport: async (path, bytes) => {
      writes.push({ path, bytes });
    },
    ...over,
  };
  return { deps, toasts, marks, dialogs, writes };
}

const three = deck([slide("a", "A"), slide("b", "B"), slide("c", "C")], { title: "Q3: plan/now?" });

describe("runDeckExport", () => {
  it("asks for a path with the format's filters and writes the built bytes once", async () => {
    const h = harness();
    await runDeckExport(three, "md", h.deps);
    expect(h.dialogs).toEqual([
      {
        defaultPath: "Q3_ plan_now_.md",
        filters: [
          { name: "Markdown outline", extensions: ["md"] },
          { name: "All files", extensions: ["*"] },
        ],
      },
    ]);
    expect(h.writes).toHaveLength(1);
    expect(new TextDecoder().decode(h.writes[0].bytes)).toMatch(/^# Q3: plan\/now\?\n/);
    expect(h.toasts).toEqual([{ variant: "success", title: "Exported as MD", description: "/out/file" }]);
    expect(h.marks).toEqual(["md", null]);
  });

  it("refuses a PDF of 61 slides before any dialog; other formats of the deck go on", async () => {
    const big = deck(Array.from({ length: 61 }, (_, i) => slide(`s${i}`, `S${i}`)));
    const h = harness({ build: async () => new Uint8Array([1]) });
    await runDeckExport(big, "pdf", h.deps);
    expect(h.dialogs).toHaveLength(0);
    expect(h.toasts).toEqual([
      { variant: "error", title: "PDF cap is 60 slides", description: "This deck has 61. Try PNG zip or HTML." },
    ]);
    await runDeckExport(big, "png", h.deps);
    expect(h.writes).toHaveLength(1);
  });

  it("without a theme or a deck nothing is asked", async () => {
    const h = harness({ themes: [] });
    await runDeckExport(three, "html", h.deps);
    await runDeckExport(null, "html", h.deps);
    expect(h.dialogs).toHaveLength(0);
    expect(h.toasts).toEqual([{ variant: "error", title: "No theme available", description: "Reload the page and try again." }]);
  });

  it("a cancelled dialog ends silently and a title of dots is named _", async () => {
    const h = harness({ path: null });
    await runDeckExport(deck([slide("a", "A")], { title: "..." }), "html", h.deps);
    expect(h.dialogs[0].defaultPath).toBe("_.html");
    expect(h.writes).toHaveLength(0);
    expect(h.toasts).toEqual([]);
    expect(h.marks).toEqual(["html", null]);
  });

  it("a failed write is reported once, kept on screen, and not retried", async () => {
    const write = vi.fn(async () => {
      throw { kind: "io", message: "Access is denied." };
    });
    const h = harness({ writeExport: write });
    await runDeckExport(three, "html", h.deps);
    expect(write).toHaveBeenCalledTimes(1);
    expect(h.toasts).toHaveLength(1);
    expect(h.toasts[0]).toMatchObject({ variant: "error", title: "Export to HTML failed", duration: 0 });
    expect(h.toasts[0].description).toMatch(/^Access is denied\. The file was not written; export again/);
    expect(h.marks).toEqual(["html", null]);
  });

  it("a failure while building names the format and writes nothing", async () => {
    const h = harness({ build: async () => Promise.reject(new Error("boom")) });
    await runDeckExport(three, "pptx", h.deps);
    expect(h.writes).toHaveLength(0);
    expect(h.toasts).toEqual([{ variant: "error", title: "Export to PPTX failed", description: "boom", duration: undefined }]);
  });
});

describe("buildExport", () => {
  it("draws a diagram without a cached picture into the HTML file and leaves the deck as it is", async () => {
    const fresh = deck([
      slide("d", "Flow", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: "graph TD; Quay-->Customs", cached_svg: null } }),
    ]);
    const html = new TextDecoder().decode(await buildExport("html", fresh, TEST_THEME));
    expect(html).toMatch(/<svg[^>]*>.*drawn graph TD; Quay--&gt;Customs/s);
    expect(html).not.toMatch(/<pre style="font-family:var\(--slide-font-mono\)/);
    expect(fresh.slides[0].diagram?.cached_svg).toBeNull();
  });
});
