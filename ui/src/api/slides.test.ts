import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "./bridge";
import { BYTES_NOT_STREAMED, MAX_LISTED_EXPORT_BYTES, exportBytesAsList, slidesApi } from "./slides";
import { FakeBridge } from "../testing/fake_bridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
});
afterEach(() => setBridgeForTests(null));

const exportOf = (size: number) => Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 255);
const sentBytes = (n: number) => (bridge.invocations[n].payload as { args: { bytes: unknown } }).args.bytes;
const tooLarge = (size: number, max: number) => ({
  kind: "other",
  message:
    `export could not be streamed to the back end, and at ${size} bytes it is too large to send ` +
    `another way (max ${max}); try again`,
});

describe("an export as a list of numbers", () => {
  // The rule at a small limit: building the list at the real one takes seconds.
  it.each([
    { what: "empty", size: 0, listed: true },
    { what: "below the limit", size: 15, listed: true },
    { what: "at the limit", size: 16, listed: true },
    { what: "one byte above the limit", size: 17, listed: false },
    { what: "far above the limit", size: 1000, listed: false },
  ])("$what", ({ size, listed }) => {
    const bytes = exportOf(size);
    if (listed) expect(exportBytesAsList(bytes, 16)).toEqual(Array.from(bytes));
    else expect(() => exportBytesAsList(bytes, 16)).toThrow(expect.objectContaining(tooLarge(size, 16)));
  });
});

describe("an export the bridge could not stream", () => {
  // The bridge refuses a Uint8Array it cannot stream, unsent; the wrapper then decides by the size.
  beforeEach(() => {
    bridge.answer = (_cmd, payload) =>
      sentBytesOf(payload) instanceof Uint8Array ? Promise.reject(BYTES_NOT_STREAMED) : Promise.resolve(null);
  });
  const sentBytesOf = (payload: unknown) => (payload as { args: { bytes: unknown } }).args.bytes;

  it("goes again as the list of numbers when it is small", async () => {
    await slidesApi.writeExport("/deck.md", exportOf(3));
    expect(bridge.invocations.map((i) => sentBytesOf(i.payload))).toEqual([exportOf(3), Array.from(exportOf(3))]);
  });

  it("fails with a clear message and sends no list above the limit", async () => {
    const size = MAX_LISTED_EXPORT_BYTES + 1;
    await expect(slidesApi.writeExport("/deck.pdf", new Uint8Array(size))).rejects.toEqual(
      tooLarge(size, MAX_LISTED_EXPORT_BYTES),
    );
    expect(bridge.invocations).toHaveLength(1);
  });
});

describe("an export the bridge streamed or the back end refused", () => {
  it("is sent once as bytes, whatever its size", async () => {
    await slidesApi.writeExport("/deck.pdf", new Uint8Array(MAX_LISTED_EXPORT_BYTES + 1));
    expect(bridge.invocations).toHaveLength(1);
    expect(sentBytes(0)).toBeInstanceOf(Uint8Array);
  });

  it("passes the back end's failure through without sending it again", async () => {
    const refusal = { kind: "invalid_path", message: "invalid path: /deck.pdf" };
    bridge.answer = () => Promise.reject(refusal);
    await expect(slidesApi.writeExport("/deck.pdf", exportOf(3))).rejects.toEqual(refusal);
    expect(bridge.invocations).toHaveLength(1);
  });
});
