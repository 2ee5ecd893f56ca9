// @vitest-environment jsdom
// The JPEG encoder's workers replaced by stand-ins that answer as the real worker does: each picture comes
// back under its own id, and a failing worker hands every later picture to the page's own encoder.
import { afterEach, describe, expect, it, vi } from "vitest";
import { jpegEncoder } from "./jpeg_encoder";

type Answer = (id: number) => { id: number; bytes?: ArrayBuffer; error?: string } | "crash" | null;

/** A worker that answers each picture with `answer(id)` a tick later, in the opposite order of arrival. */
function fakeWorker(answer: Answer) {
  const target = new EventTarget();
  const posted: number[] = [];
  const worker = Object.assign(target, {
    posted,
    terminate: vi.fn(),
    postMessage: ({ id }: { id: number }) => {
      posted.push(id);
      setTimeout(() => {
        const reply = answer(id);
        if (reply === "crash") target.dispatchEvent(new Event("error"));
        else if (reply) target.dispatchEvent(new MessageEvent("message", { data: reply }));
      }, 10 - id);
    },
  });
  return worker as unknown as Worker & { posted: number[]; terminate: ReturnType<typeof vi.fn> };
}

const bytesOf = (n: number) => Uint8Array.of(n).buffer;
const canvas = {} as HTMLCanvasElement;

afterEach(() => vi.unstubAllGlobals());

describe("jpegEncoder", () => {
  it("spreads pictures over its workers and gives each caller its own picture's bytes", async () => {
    vi.stubGlobal("createImageBitmap", vi.fn(async () => ({})));
    const workers = [fakeWorker((id) => ({ id, bytes: bytesOf(id + 1) })), fakeWorker((id) => ({ id, bytes: bytesOf(id + 1) }))];
    const page = vi.fn(async () => Uint8Array.of(0));
    const encoder = jpegEncoder(page, workers);
    const out = await Promise.all([0, 1, 2, 3].map(() => encoder.encode(canvas, 0.92)));
    expect(out.map((b) => Array.from(b))).toEqual([[1], [2], [3], [4]]);
    expect(workers.map((w) => w.posted)).toEqual([[0, 2], [1, 3]]);
    expect(page).not.toHaveBeenCalled();
    encoder.close();
    for (const w of workers) expect(w.terminate).toHaveBeenCalled();
  });

  it.each<[string, Answer]>([
    ["answers with an error", (id) => ({ id, error: "encoded as image/png" })],
    ["stops", () => "crash"],
  ])("encodes on the page when a worker %s, that picture and every later one", async (_what, answer) => {
    vi.stubGlobal("createImageBitmap", vi.fn(async () => ({})));
    const worker = fakeWorker(answer);
    const page = vi.fn(async () => Uint8Array.of(9));
    const encoder = jpegEncoder(page, [worker]);
    expect(Array.from(await encoder.encode(canvas, 0.5))).toEqual([9]);
    expect(Array.from(await encoder.encode(canvas, 0.5))).toEqual([9]);
    expect(worker.posted).toEqual([0]);
    expect(page).toHaveBeenCalledTimes(2);
    expect(page).toHaveBeenCalledWith(canvas, 0.5);
  });

  it("encodes on the page where there is no worker", async () => {
    const page = vi.fn(async () => Uint8Array.of(7));
    expect(Array.from(await jpegEncoder(page, []).encode(canvas, 0.92))).toEqual([7]);
  });
});
