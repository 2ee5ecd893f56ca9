// Loads pdf.js only when a PDF is first previewed, with its worker served from the program's own assets
// and without string evaluation (the page's content security policy forbids it). One worker serves every
// document of the window: starting a worker means fetching and compiling a large script.
import type { PDFDocumentProxy, PDFWorker } from "pdfjs-dist";

type PdfJs = typeof import("pdfjs-dist");

let loading: Promise<{ lib: PdfJs; worker: PDFWorker }> | null = null;

function pdfjs(): Promise<{ lib: PdfJs; worker: PDFWorker }> {
  loading ??= Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.min.mjs?url")])
    .then(([lib, workerUrl]) => {
      lib.GlobalWorkerOptions.workerSrc = workerUrl.default;
      return { lib, worker: new lib.PDFWorker() };
    })
    .catch((err) => {
      loading = null;
      throw err;
    });
  return loading;
}

/** Starts loading pdf.js and its worker ahead of a likely preview (an answer cites a PDF). */
export function preloadPdf(): void {
  void pdfjs().catch(() => undefined);
}

/** Opens PDF bytes as a document; the caller releases it with destroy() (the shared worker stays). */
export async function openPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const { lib, worker } = await pdfjs();
  return lib.getDocument({ data: bytes, isEvalSupported: false, worker }).promise;
}
