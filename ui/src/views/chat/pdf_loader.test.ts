// @vitest-environment jsdom
// The pdf.js loader with pdf.js and the Worker class stood in for: one worker serves the window, it starts
// before the first document is asked for, the ahead-of-time start draws one small document once, and
// where our worker cannot start pdf.js's own set-up takes over.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

class FakeWorker extends EventTarget {
  static made: FakeWorker[] = [];
  terminated = false;
  constructor(
    readonly url: string,
    readonly options: WorkerOptions,
  ) {
    super();
    FakeWorker.made.push(this);
  }
  terminate() {
    this.terminated = true;
  }
  /** What the worker script does once it runs: pdf.js's first message is "ready". */
  start() {
    this.dispatchEvent(new MessageEvent("message", { data: { action: "ready" } }));
  }
  fail() {
    this.dispatchEvent(new Event("error"));
  }
}

interface Opened {
  data: number[];
  worker: unknown;
  isEvalSupported: boolean;
  rendered: number;
  destroyed: boolean;
}
const opened: Opened[] = [];

/** pdf.js's range transport: the ranges handed to it, by their start. */
class FakeRangeTransport {
  received: [number, number[]][] = [];
  constructor(readonly length: number) {}
  requestDataRange(_begin: number, _end: number) {}
  onDataRange(begin: number, chunk: Uint8Array) {
    this.received.push([begin, Array.from(chunk)]);
  }
}

/** A document opened by ranges: it asks for the first and last 4 bytes and opens once both came. */
function openByRanges(range: FakeRangeTransport) {
  let destroyed: (err: Error) => void = () => undefined;
  const promise = new Promise((resolve, reject) => {
    destroyed = reject;
    const wait = () =>
      range.received.length === 2 ? resolve({ numPages: 1, received: range.received }) : setTimeout(wait, 0);
    range.requestDataRange(0, 4);
    range.requestDataRange(range.length - 4, range.length);
    wait();
  });
  return { promise, destroy: async () => destroyed(new Error("Worker was destroyed")) };
}

interface DocumentParams {
  data: Uint8Array;
  worker: unknown;
  isEvalSupported: boolean;
  range?: FakeRangeTransport;
}

const getDocument = vi.fn((params: DocumentParams) => {
  if (params.range) return openByRanges(params.range);
  const record: Opened = { ...params, data: Array.from(params.data), rendered: 0, destroyed: false };
  opened.push(record);
  const doc = {
    numPages: 1,
    getPage: async () => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 40 * scale }),
      render: () => {
        record.rendered++;
        return { promise: Promise.resolve(), cancel: () => undefined };
      },
    }),
    destroy: async () => {
      record.destroyed = true;
    },
  };
  return { promise: Promise.resolve(doc) };
});
const create = vi.fn(({ port }: { port: FakeWorker }) => ({ port }));
/** pdf.js's own worker set-up (its own Worker, or the page itself when that fails). */
const ownWorkers: unknown[] = [];
class OwnPdfWorker {
  static create = create;
  constructor() {
    ownWorkers.push(this);
  }
}

vi.mock("pdfjs-dist", () => ({
  GlobalWorkerOptions: { workerSrc: "" },
  PDFWorker: OwnPdfWorker,
  PDFDataRangeTransport: FakeRangeTransport,
  getDocument,
}));

const flush = () => new Promise<void>((ok) => setTimeout(ok, 0));
const text = (data: number[]) => new TextDecoder().decode(new Uint8Array(data));

async function freshLoader() {
  vi.resetModules();
  return import("./pdf_loader");
}

beforeEach(() => {
  FakeWorker.made = [];
  ownWorkers.length = 0;
  opened.length = 0;
  getDocument.mockClear();
  create.mockClear();
  vi.stubGlobal("Worker", FakeWorker);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("opening by ranges", () => {
  it("hands pdf.js each range it asks for, and nothing it did not", async () => {
    const { openPdfRanges } = await freshLoader();
    const file = Uint8Array.from({ length: 20 }, (_, i) => i);
    const reads: [number, number][] = [];
    const opening = openPdfRanges(file.length, async (begin, end) => {
      reads.push([begin, end]);
      return file.slice(begin, end);
    });
    FakeWorker.made[0].start();
    const doc = (await opening) as unknown as { received: [number, number[]][] };
    expect(reads).toEqual([
      [0, 4],
      [16, 20],
    ]);
    expect([...doc.received].sort((a, b) => a[0] - b[0])).toEqual([
      [0, [0, 1, 2, 3]],
      [16, [16, 17, 18, 19]],
    ]);
  });

  it("fails with the read's own error when a range cannot be read", async () => {
    const { openPdfRanges } = await freshLoader();
    const refused = { kind: "io", message: "io error: read /docs/a.pdf: No such file or directory" };
    const opening = openPdfRanges(20, (begin) =>
      begin === 0 ? Promise.resolve(new Uint8Array(4)) : Promise.reject(refused),
    );
    FakeWorker.made[0].start();
    await expect(opening).rejects.toBe(refused);
  });
});

describe("the pdf.js loader", () => {
  it("starts one module worker from the bundled script and shares it between documents", async () => {
    const { preloadPdf, openPdf } = await freshLoader();
    preloadPdf({ warmUp: false });
    preloadPdf({ warmUp: false });
    expect(FakeWorker.made).toHaveLength(1);
    const worker = FakeWorker.made[0];
    expect(worker.url).toMatch(/pdf\.worker\.min.*\.mjs/);
    expect(worker.options).toEqual({ type: "module" });

    const first = openPdf(new Uint8Array([1]));
    worker.start();
    const second = openPdf(new Uint8Array([2]));
    await Promise.all([first, second]);
    expect(FakeWorker.made).toHaveLength(1);
    expect(create).toHaveBeenCalledTimes(1);
    expect(create.mock.calls[0][0].port).toBe(worker);
    const shared = create.mock.results[0].value;
    expect(opened.map((o) => [o.data, o.worker === shared, o.isEvalSupported])).toEqual([
      [[1], true, false],
      [[2], true, false],
    ]);
  });

  it("opens no document before the worker runs", async () => {
    const { openPdf } = await freshLoader();
    const pending = openPdf(new Uint8Array([7]));
    await flush();
    await flush();
    expect(getDocument).not.toHaveBeenCalled();
    FakeWorker.made[0].start();
    await pending;
    expect(getDocument).toHaveBeenCalledTimes(1);
  });

  it("draws the built-in document once for the window ahead of time, and releases it", async () => {
    const { preloadPdf } = await freshLoader();
    preloadPdf();
    preloadPdf();
    FakeWorker.made[0].start();
    await vi.waitFor(() => expect(opened[0]?.destroyed).toBe(true));
    preloadPdf();
    await flush();
    expect(opened).toHaveLength(1);
    expect(text(opened[0].data)).toContain("/BaseFont /Helvetica");
    expect(opened[0].rendered).toBe(1);
    expect(FakeWorker.made).toHaveLength(1);
  });

  it("builds the built-in document with a cross-reference table that points at each object", async () => {
    const { warmUpPdf } = await freshLoader();
    const pdf = new TextDecoder("latin1").decode(warmUpPdf());
    const startxref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(pdf)?.[1]);
    expect(pdf.startsWith("xref\n0 6\n", startxref)).toBe(true);
    const entries = pdf.slice(startxref).match(/^\d{10} 00000 n $/gm) ?? [];
    expect(entries).toHaveLength(5);
    entries.forEach((entry, i) => {
      expect(pdf.startsWith(`${i + 1} 0 obj\n`, Number(entry.slice(0, 10)))).toBe(true);
    });
    const stream = /<< \/Length (\d+) >>\nstream\n([^\n]*)\nendstream/.exec(pdf);
    expect(Number(stream?.[1])).toBe(stream?.[2].length);
  });

  it("leaves the worker to pdf.js's own set-up when ours does not start, once for the window", async () => {
    const { openPdf } = await freshLoader();
    const first = openPdf(new Uint8Array([1]));
    FakeWorker.made[0].fail();
    await first;
    expect(FakeWorker.made[0].terminated).toBe(true);
    expect(create).not.toHaveBeenCalled();
    expect(ownWorkers).toHaveLength(1);
    expect(opened[0].worker).toBe(ownWorkers[0]);

    await openPdf(new Uint8Array([2]));
    expect(FakeWorker.made).toHaveLength(1);
    expect(ownWorkers).toHaveLength(1);
    expect(opened[1].worker).toBe(ownWorkers[0]);
  });

  it("falls back the same way where the worker cannot even be made", async () => {
    vi.stubGlobal(
      "Worker",
      class {
        constructor() {
          throw new DOMException("refused", "SecurityError");
        }
      },
    );
    const { openPdf } = await freshLoader();
    await openPdf(new Uint8Array([1]));
    expect(ownWorkers).toHaveLength(1);
  });

  it("does nothing ahead of time where the page has no workers", async () => {
    vi.unstubAllGlobals();
    vi.stubGlobal("Worker", undefined);
    const { preloadPdf } = await freshLoader();
    expect(() => preloadPdf()).not.toThrow();
    await flush();
    expect(FakeWorker.made).toHaveLength(0);
    expect(getDocument).not.toHaveBeenCalled();
  });
});
