// @vitest-environment jsdom
// Every path that saves a file through the save dialog, in one table: the chat transcript and the five
// deck formats. A cancelled dialog writes nothing and shows no toast; a chosen file is written once and
// then, only then, reported; a failed write is reported as a failure, never as a success.
import { describe, expect, it } from "vitest";
import type { SaveDialogOptions } from "../api/dialogs";
import type { Toast } from "../components/toast";
import { deck, slide, TEST_THEME } from "../testing/slide_fixtures";
import { runChatExport } from "./chat/chat_export";
import { exportDefaultPath, runDeckExport, type ExportFormat } from "./slides/export/export_deck";

type Answer = string | null;
interface Run {
  dialogs: SaveDialogOptions[];
  writes: string[];
  toasts: Omit<Toast, "id">[];
}

// One export through a dialog that answers `answer` and a writer that fails when `writeFails`.
type Path = (answer: Answer, writeFails: boolean, folder?: string) => Promise<Run>;

function recorder(answer: Answer, writeFails: boolean) {
  const run: Run = { dialogs: [], writes: [], toasts: [] };
  return {
    run,
    saveDialog: async (o: SaveDialogOptions) => {
      run.dialogs.push(o);
      return answer;
    },
    write: async (path: string) => {
      if (writeFails) throw { kind: "io", message: "disk full" };
      run.writes.push(path);
    },
    toast: (t: Omit<Toast, "id">) => run.toasts.push(t),
  };
}

const chatPath: Path = async (answer, writeFails) => {
  const r = recorder(answer, writeFails);
  await runChatExport("tovik-Docs-2024-01-02-03-04-05.md", "# Veldaquist chat\n", r);
  return r.run;
};

const deckPath =
  (format: ExportFormat): Path =>
  async (answer, writeFails, folder) => {
    const r = recorder(answer, writeFails);
    await runDeckExport(deck([slide("a", "A")], { title: "Q3" }), format, {
      themes: [TEST_THEME],
      toast: r.toast,
      setExporting: () => undefined,
      saveDialog: r.saveDialog,
      writeExport: (path) => r.write(path),
      build: async () => new Uint8Array([1, 2, 3]),
      exportFolder: folder,
    });
    return r.run;
  };

const PATHS: { name: string; path: Path; success: string; failure: string }[] = [
  { name: "chat transcript", path: chatPath, success: "Chat exported", failure: "Export failed" },
  { name: "deck as PPTX", path: deckPath("pptx"), success: "Exported as PPTX", failure: "Export to PPTX failed" },
  { name: "deck as PDF", path: deckPath("pdf"), success: "Exported as PDF", failure: "Export to PDF failed" },
  { name: "deck as PNG zip", path: deckPath("png"), success: "Exported as PNG", failure: "Export to PNG failed" },
  { name: "deck as HTML", path: deckPath("html"), success: "Exported as HTML", failure: "Export to HTML failed" },
  { name: "deck as Markdown", path: deckPath("md"), success: "Exported as MD", failure: "Export to MD failed" },
];

describe.each(PATHS)("$name", ({ path, success, failure }) => {
  it("cancelled: nothing written, no toast", async () => {
    const run = await path(null, false);
    expect(run.dialogs).toHaveLength(1);
    expect(run.writes).toEqual([]);
    expect(run.toasts).toEqual([]);
  });

  it("chosen: written once, then reported with the path", async () => {
    const run = await path("/home/u/out/file", false);
    expect(run.writes).toEqual(["/home/u/out/file"]);
    expect(run.toasts).toEqual([{ variant: "success", title: success, description: "/home/u/out/file" }]);
  });

  it("a failed write is a failure, never a success", async () => {
    const run = await path("/home/u/out/file", true);
    expect(run.writes).toEqual([]);
    expect(run.toasts).toHaveLength(1);
    expect(run.toasts[0]).toMatchObject({ variant: "error", title: failure });
    expect(run.toasts[0].description).toContain("disk full");
  });
});

describe("the export folder setting", () => {
  it.each([
    ["", "Q3.pptx"],
    ["   ", "Q3.pptx"],
    ["/home/u/Decks", "/home/u/Decks/Q3.pptx"],
    ["/home/u/Decks/", "/home/u/Decks/Q3.pptx"],
    ["  ~/Decks ", "~/Decks/Q3.pptx"],
    ["/", "/Q3.pptx"],
  ])("folder %j proposes %j", (folder, want) => {
    expect(exportDefaultPath(folder, "Q3.pptx")).toBe(want);
  });

  it("opens every deck export dialog there", async () => {
    for (const format of ["pptx", "pdf", "png", "html", "md"] as const) {
      const run = await deckPath(format)(null, false, "/home/u/Decks");
      expect(run.dialogs[0].defaultPath).toMatch(new RegExp(`^/home/u/Decks/Q3\\.(pptx|pdf|zip|html|md)$`));
    }
  });
});
