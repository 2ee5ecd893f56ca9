// The export formats of a deck, as the editor's Export menu lists them, and the PDF's slide cap.

export type ExportFormat = "pptx" | "pdf" | "png" | "html" | "md";

export interface ExportFormatInfo {
  id: ExportFormat;
  label: string;
  extension: string;
  filterName: string;
}

export const EXPORT_FORMATS: readonly ExportFormatInfo[] = [
  { id: "pptx", label: "PowerPoint (.pptx)", extension: "pptx", filterName: "PowerPoint deck" },
  { id: "pdf", label: "PDF", extension: "pdf", filterName: "PDF" },
  { id: "png", label: "PNG (zip per slide)", extension: "zip", filterName: "Slide PNGs (zip)" },
  { id: "html", label: "Standalone HTML", extension: "html", filterName: "Self-contained HTML" },
  { id: "md", label: "Markdown outline", extension: "md", filterName: "Markdown outline" },
];

/** A PDF holds one full-page picture per slide; above this many slides it grows too large to build. */
export const PDF_SLIDE_CAP = 60;

export function pdfCapMessage(count: number): string {
  return `PDF export is capped at ${PDF_SLIDE_CAP} slides (this deck has ${count}). Try PNG zip or HTML instead.`;
}
