import { describe, expect, it } from "vitest";
import { coverCrop, pictureSizeFromDataUrl } from "./picture_fit";

describe("coverCrop", () => {
  it.each([
    { name: "a wide picture in a tall box keeps its middle columns", pic: { w: 480, h: 300 }, box: { w: 340, h: 490 }, want: { sx: 240 - (300 * 340) / 490 / 2, sy: 0, sw: (300 * 340) / 490, sh: 300 } },
    { name: "a tall picture in a wide box keeps its middle rows", pic: { w: 300, h: 600 }, box: { w: 1280, h: 720 }, want: { sx: 0, sy: 300 - (300 * 720) / 1280 / 2, sw: 300, sh: (300 * 720) / 1280 } },
    { name: "the same proportions keep everything", pic: { w: 160, h: 90 }, box: { w: 1280, h: 720 }, want: { sx: 0, sy: 0, sw: 160, sh: 90 } },
    { name: "an unknown picture size keeps everything", pic: { w: 0, h: 0 }, box: { w: 10, h: 10 }, want: { sx: 0, sy: 0, sw: 0, sh: 0 } },
    { name: "a box without a size keeps everything", pic: { w: 40, h: 20 }, box: { w: 0, h: 10 }, want: { sx: 0, sy: 0, sw: 40, sh: 20 } },
  ])("$name", ({ pic, box, want }) => {
    const got = coverCrop(pic, box);
    for (const key of ["sx", "sy", "sw", "sh"] as const) expect(got[key]).toBeCloseTo(want[key], 9);
    // What is kept has the box's proportions.
    if (pic.w > 0 && box.w > 0 && box.h > 0) expect(got.sw / got.sh).toBeCloseTo(box.w / box.h, 9);
  });
});

const url = (mime: string, bytes: number[]) => `data:${mime};base64,${Buffer.from(bytes).toString("base64")}`;
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >>> 8) & 255];
const le24 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255];
const ascii = (s: string) => [...s].map((c) => c.charCodeAt(0));

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...be32(13), ...ascii("IHDR"), ...be32(480), ...be32(300), 8, 6, 0, 0, 0];
// SOI, an APP0 block of 16 bytes, then SOF2 (progressive) with height 300 and width 480.
const JPEG = [0xff, 0xd8, 0xff, 0xe0, 0, 16, ...new Array(14).fill(0), 0xff, 0xc2, 0, 17, 8, 0x01, 0x2c, 0x01, 0xe0, 3, ...new Array(9).fill(0)];
const GIF = [...ascii("GIF89a"), ...le16(480), ...le16(300), 0, 0, 0];
const WEBP_X = [...ascii("RIFF"), 0, 0, 0, 0, ...ascii("WEBPVP8X"), 10, 0, 0, 0, 0, 0, 0, 0, ...le24(479), ...le24(299), 0, 0];
const lossless = (w: number, h: number) => {
  const bits = (w - 1) | ((h - 1) << 14);
  return [...ascii("RIFF"), 0, 0, 0, 0, ...ascii("WEBPVP8L"), 0, 0, 0, 0, 0x2f, bits & 255, (bits >>> 8) & 255, (bits >>> 16) & 255, (bits >>> 24) & 255, 0, 0, 0, 0, 0, 0];
};

describe("pictureSizeFromDataUrl", () => {
  it.each<[string, string, { w: number; h: number } | null]>([
    ["PNG", url("image/png", PNG), { w: 480, h: 300 }],
    ["progressive JPEG after an APP0 block", url("image/jpeg", JPEG), { w: 480, h: 300 }],
    ["GIF", url("image/gif", GIF), { w: 480, h: 300 }],
    ["WebP with an extended header", url("image/webp", WEBP_X), { w: 480, h: 300 }],
    ["lossless WebP", url("image/webp", lossless(480, 300)), { w: 480, h: 300 }],
    ["a JPEG cut before its frame", url("image/jpeg", JPEG.slice(0, 20)), null],
    ["SVG", url("image/svg+xml", ascii("<svg/>")), null],
    ["not base64", "data:image/png,abc", null],
    ["not a data URL", "https://example.invalid/a.png", null],
    ["broken base64", "data:image/png;base64,@@@@", null],
  ])("%s", (_name, input, want) => expect(pictureSizeFromDataUrl(input)).toEqual(want));
});
