// The editor's export action: checks, the save dialog, building the file and handing it to the back end.
// `useDeckExport` gives the Export menu `exportDeck(deck, format)` and the format being exported.
import { useCallback, useRef, useState } from "react";
import { saveDialog, type SaveDialogOptions } from "../../../api/dialogs";
import { errorText } from "../../../api/errors";
import { sanitizeFileName, workspaceDisplayPath } from "../../../api/format";
import type { SlideDeck, Theme } from "../../../api/types";
import { useToast, type Toast } from "../../../components/toast";
import { useSettingsStore } from "../../../stores/settings";
import { useWorkspacesStore } from "../../../stores/workspaces";
import { EXPORT_FORMATS, PDF_SLIDE_CAP, type ExportFormat } from "../../../lib/slides/export_formats";
import { useSlidesStore } from "../../../stores/slides";

export { EXPORT_FORMATS, type ExportFormat } from "../../../lib/slides/export_formats";

/** The file's bytes for a format; every writer is loaded only when its format is chosen. */
export async function buildExport(format: ExportFormat, deck: SlideDeck, theme: Theme): Promise<Uint8Array> {
  const utf8 = (text: string) => new TextEncoder().encode(text);
  // Diagrams are drawn in the theme's colours for the file only; the deck itself is left as it is.
  const pictured = async () => (await import("./diagrams")).withExportDiagrams(deck, theme, "picture");
  // A diagram becomes a picture in these files, which carries the labels' font faces inside.
  const withFonts = async () => {
    const drawn = await pictured();
    return { drawn, options: { diagramFontCss: await (await import("./embedded_fonts")).diagramFontFaceCss(drawn, theme) } };
  };
  switch (format) {
    case "pptx": {
      const { drawn, options } = await withFonts();
      return (await import("./pptx")).exportPptx(drawn, theme, options);
    }
    case "pdf": {
      const { drawn, options } = await withFonts();
      return (await import("./raster")).exportPdf(drawn, theme, options);
    }
    case "png": {
      const { drawn, options } = await withFonts();
      return (await import("./raster")).exportPngZip(drawn, theme, options);
    }
    case "html": {
      const drawn = await (await import("./diagrams")).withExportDiagrams(deck, theme, "html");
      const fontFaceCss = await (await import("./embedded_fonts")).embeddedFontFaceCss(drawn, theme);
      return utf8((await import("../../../lib/slides/export_html")).exportHtml(drawn, theme, { fontFaceCss }));
    }
    case "md": {
      const sources = useWorkspacesStore.getState().workspaces.find((w) => w.id === deck.workspace_id)?.sources ?? [];
      const displayPath = (path: string) => workspaceDisplayPath(path, sources);
      return utf8((await import("../../../lib/slides/export_markdown")).exportMarkdown(deck, { displayPath }));
    }
  }
}

export interface ExportDeps {
  themes: readonly Theme[];
  toast: (toast: Omit<Toast, "id">) => unknown;
  setExporting: (format: ExportFormat | null) => void;
  saveDialog?: (options: SaveDialogOptions) => Promise<string | null>;
  writeExport?: (path: string, bytes: Uint8Array) => Promise<void>;
  build?: (format: ExportFormat, deck: SlideDeck, theme: Theme) => Promise<Uint8Array>;
  /** The folder the save dialog opens in (the settings' export path); blank: the dialog's own default. */
  exportFolder?: string;
}

/** The save dialog's proposed path: `fileName` inside `folder` when one is set. */
export function exportDefaultPath(folder: string | undefined, fileName: string): string {
  const dir = (folder ?? "").trim();
  if (dir === "") return fileName;
  return dir.endsWith("/") ? `${dir}${fileName}` : `${dir}/${fileName}`;
}

/** Exports `deck` as `format`. Each answer of the save dialog is good for one write, so a failed write
 * is reported and never tried again without a new answer. */
export async function runDeckExport(deck: SlideDeck | null | undefined, format: ExportFormat, deps: ExportDeps): Promise<void> {
  if (!deck) return;
  const info = EXPORT_FORMATS.find((f) => f.id === format);
  if (!info) return;
  const theme = deps.themes.find((t) => t.id === deck.theme_id) ?? deps.themes[0];
  if (!theme) {
    deps.toast({ variant: "error", title: "No theme available", description: "Reload the page and try again." });
    return;
  }
  const count = deck.slides.length;
  if (format === "pdf" && count > PDF_SLIDE_CAP) {
    deps.toast({
      variant: "error",
      title: `PDF cap is ${PDF_SLIDE_CAP} slides`,
      description: `This deck has ${count}. Try PNG zip or HTML.`,
    });
    return;
  }
  const name = format.toUpperCase();
  let stage: "dialog" | "build" | "write" = "dialog";
  deps.setExporting(format);
  try {
    const path = await (deps.saveDialog ?? saveDialog)({
      defaultPath: exportDefaultPath(deps.exportFolder, `${sanitizeFileName(deck.title)}.${info.extension}`),
      filters: [
        { name: info.filterName, extensions: [info.extension] },
        { name: "All files", extensions: ["*"] },
      ],
    });
    if (!path) return;
    stage = "build";
    const bytes = await (deps.build ?? buildExport)(format, deck, theme);
    stage = "write";
    await (deps.writeExport ?? useSlidesStore.getState().writeExport)(path, bytes);
    deps.toast({ variant: "success", title: `Exported as ${name}`, description: path });
  } catch (err) {
    const text = errorText(err);
    deps.toast({
      variant: "error",
      title: `Export to ${name} failed`,
      description: stage === "write" ? `${text} The file was not written; export again to choose where to save it.` : text,
      duration: stage === "write" ? 0 : undefined,
    });
  } finally {
    deps.setExporting(null);
  }
}

/** The export action of the slide editor: `exportDeck(deck, format)` and the format in progress. */
export function useDeckExport(themes: readonly Theme[]) {
  const { push } = useToast();
  const [exporting, setExporting] = useState<ExportFormat | null>(null);
  const running = useRef(false);
  const themesRef = useRef(themes);
  themesRef.current = themes;
  const exportDeck = useCallback(
    async (deck: SlideDeck | null | undefined, format: ExportFormat) => {
      if (running.current) return; // one export at a time
      running.current = true;
      try {
        const exportFolder = useSettingsStore.getState().settings?.slides?.pptx_export_path;
        await runDeckExport(deck, format, { themes: themesRef.current, toast: push, setExporting, exportFolder });
      } finally {
        running.current = false;
      }
    },
    [push],
  );
  return { exporting, exportDeck };
}
