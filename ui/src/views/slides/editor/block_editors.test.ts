// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { IMAGE_CAP_BYTES, readImageFile } from "./block_editors";

describe("readImageFile", () => {
  it("splits the data URL into its type and base64 text", async () => {
    const file = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "dot.png", { type: "image/png" });
    expect(await readImageFile(file)).toEqual({ mime: "image/png", base64: "iVBORw==" });
  });

  it("refuses a file one byte over 4 MB with the cap message, and takes one at the cap", async () => {
    const over = new File([new Uint8Array(IMAGE_CAP_BYTES + 1)], "big.jpg", { type: "image/jpeg" });
    await expect(readImageFile(over)).rejects.toThrow("big.jpg exceeds the 4 MB cap. Use a smaller image.");
    const at = new File([new Uint8Array(IMAGE_CAP_BYTES)], "edge.jpg", { type: "image/jpeg" });
    expect((await readImageFile(at)).base64.length).toBe(Math.ceil(IMAGE_CAP_BYTES / 3) * 4);
  });
});
