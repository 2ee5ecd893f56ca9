// Loads pdf.js (its own chunk, never part of the first screen) with its worker served from the program's
// own assets and without string evaluation (the page's content security policy forbids it). One worker
// serves every document of the window. A small document is opened from its bytes; a large one from the
// ranges pdf.js asks for, so the preview reads the little it shows instead of the whole file. The worker
// script (1.2 MB) downloads and compiles while the library chunk loads, and the whole start-up can begin
// ahead of the first preview (preloadPdf).
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFWorker } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

type PdfJs = typeof import("pdfjs-dist");

let loading: Promise<{ lib: PdfJs; worker: PDFWorker }> | null = null;

/** Starts the worker; resolves once its script runs (its first message is pdf.js's "ready"). */
function startWorker(): Promise<Worker> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(workerUrl, { type: "module" });
    const ready = () => {
      worker.removeEventListener("error", failed);
      resolve(worker);
    };
    const failed = () => {
      worker.removeEventListener("message", ready);
      worker.terminate();
      reject(new Error("the PDF worker did not start"));
    };
    worker.addEventListener("message", ready, { once: true });
    worker.addEventListener("error", failed, { once: true });
  });
}

function pdfjs(): Promise<{ lib: PdfJs; worker: PDFWorker }> {
  if (loading) return loading;
  const started = startWorker();
  loading = Promise.all([import("pdfjs-dist"), started.catch(() => null)])
    .then(([lib, port]) => {
      lib.GlobalWorkerOptions.workerSrc = workerUrl;
      // Where our worker could not start, pdf.js makes its own attempt and, failing that, runs in the page.
      return { lib, worker: port ? lib.PDFWorker.create({ port }) : new lib.PDFWorker() };
    })
    .catch((err) => {
      // pdf.js itself did not load: a later preview tries again from the start.
      loading = null;
      void started.then((w) => w.terminate()).catch(() => undefined);
      throw err;
    });
  return loading;
}

/** The built-in document: one 100 x 40 page with "Warm up" in Helvetica and a correct cross-reference table. */
export function warmUpPdf(): Uint8Array {
  const text = "BT /F1 12 Tf 10 20 Td (Warm up) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] " +
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

let warming: Promise<void> | null = null;

// The built-in document is drawn once off screen ahead of the first preview:
// a window's first render pays for compiling pdf.js's parsing and drawing code and for setting up fonts
// (measured 300-700 ms of the first preview under load), and this moves that cost out of the user's wait.
async function warmUp(): Promise<void> {
  const doc = await openPdf(warmUpPdf());
  try {
    const page = await doc.getPage(1);
    const viewport = page.getViewport({ scale: 1 });
    const canvas = document.createElement("canvas");
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    await page.render({ canvas, viewport }).promise;
  } finally {
    void doc.destroy();
  }
}

/**
 * Starts loading pdf.js and its worker ahead of a likely preview and, with `warmUp` (the default), draws
 * the small built-in document once for the window. Does nothing where workers do not exist.
 */
export function preloadPdf({ warmUp: warm = true }: { warmUp?: boolean } = {}): void {
  if (typeof Worker === "undefined") return;
  void pdfjs().catch(() => undefined);
  if (warm) warming ??= warmUp().catch(() => undefined);
}

/** Opens PDF bytes as a document; the caller releases it with destroy() (the shared worker stays). */
export async function openPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const { lib, worker } = await pdfjs();
  return lib.getDocument({ data: bytes, isEvalSupported: false, worker }).promise;
}

/** Reads the bytes from `begin` up to `end` (exclusive) of the document being opened. */
export type PdfRangeReader = (begin: number, end: number) => Promise<Uint8Array>;

/**
 * Opens a document of `length` bytes by the ranges pdf.js asks for, and only those: nothing is fetched
 * ahead. A failed read ends the document (the caller sees that read's failure while it opens, and
 * pdf.js's own when a later page needs one). The caller releases it with destroy().
 */
export async function openPdfRanges(length: number, read: PdfRangeReader): Promise<PDFDocumentProxy> {
  const { lib, worker } = await pdfjs();
  const transport = new lib.PDFDataRangeTransport(length, null);
  let failure: unknown = null;
  let task: PDFDocumentLoadingTask | null = null;
  // Set before the document is asked for: pdf.js may ask for its first range at once.
  transport.requestDataRange = (begin: number, end: number) => {
    read(begin, end).then(
      (chunk) => {
        if (failure === null) transport.onDataRange(begin, chunk);
      },
      (err) => {
        failure ??= err;
        void task?.destroy();
      },
    );
  };
  task = lib.getDocument({
    range: transport,
    disableAutoFetch: true,
    disableStream: true,
    isEvalSupported: false,
    worker,
  });
  try {
    return await task.promise;
  } catch (err) {
    throw failure ?? err;
  }
}
