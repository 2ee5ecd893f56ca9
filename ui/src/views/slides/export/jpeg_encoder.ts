// JPEG encoding of captured slides in a worker, so the page's main thread goes on capturing meanwhile.
// Where the engine has no worker, OffscreenCanvas or JPEG encoder for it, `fallback` encodes on the page.

export type EncodeJpeg = (canvas: HTMLCanvasElement, quality: number) => Promise<Uint8Array>;

export interface JpegEncoder {
  encode: EncodeJpeg;
  close(): void;
}

interface Waiting {
  resolve: (bytes: Uint8Array) => void;
  reject: (err: Error) => void;
}

/** How many pictures are encoded at once, each in a worker of its own: one encoding takes longer than
 * capturing a slide. */
export const JPEG_WORKERS = 2;

function startWorkers(count: number): Worker[] {
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined" || typeof createImageBitmap !== "function") {
    return [];
  }
  try {
    return Array.from({ length: count }, () => new Worker(new URL("./jpeg_worker.ts", import.meta.url), { type: "module" }));
  } catch {
    return [];
  }
}

export function jpegEncoder(fallback: EncodeJpeg, workers: Worker[] = startWorkers(JPEG_WORKERS)): JpegEncoder {
  const waiting = new Map<number, Waiting>();
  let next = 0;
  // Once a worker fails, every later picture is encoded on the page: the export finishes either way.
  let usable = workers.length > 0;
  const failAll = (why: string) => {
    usable = false;
    for (const w of waiting.values()) w.reject(new Error(why));
    waiting.clear();
  };
  const answered = ({ data }: MessageEvent<{ id: number; bytes?: ArrayBuffer; error?: string }>) => {
    const w = waiting.get(data.id);
    if (!w) return;
    waiting.delete(data.id);
    if (data.bytes) w.resolve(new Uint8Array(data.bytes));
    else w.reject(new Error(data.error ?? "the JPEG worker gave no picture"));
  };
  for (const worker of workers) {
    worker.addEventListener("message", answered);
    worker.addEventListener("error", () => failAll("the JPEG worker stopped"));
  }

  const inWorker = async (canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array> => {
    const bitmap = await createImageBitmap(canvas);
    const id = next++;
    return new Promise<Uint8Array>((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      workers[id % workers.length].postMessage({ id, bitmap, quality }, [bitmap]);
    });
  };

  return {
    async encode(canvas, quality) {
      if (usable) {
        try {
          return await inWorker(canvas, quality);
        } catch {
          usable = false;
        }
      }
      return fallback(canvas, quality);
    },
    close() {
      failAll("the JPEG encoder was closed");
      for (const worker of workers) worker.terminate();
    },
  };
}
