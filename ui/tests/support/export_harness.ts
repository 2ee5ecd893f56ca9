// A page that exposes the deck exporters to a browser test: the same modules the editor loads, built by
// Vite, without the rest of the application around them.
import "../../src/fonts";
import type { SlideDeck, Theme } from "../../src/api/types";
import { buildExport, type ExportFormat } from "../../src/views/slides/export/export_deck";
import { drawDiagram } from "../../src/views/slides/renderer/diagram_drawing";

function base64(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(out);
}

Object.assign(window, {
  __buildExport: async (format: ExportFormat, deck: SlideDeck, theme: Theme) => base64(await buildExport(format, deck, theme)),
  __drawDiagram: async (source: string, theme: Theme) => drawDiagram(source, { theme }),
  __harnessReady: true,
});
