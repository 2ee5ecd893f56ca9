import { describe, expect, it } from "vitest";
import { aspectDimensions, fitScale, fittedSlideStyle } from "./geometry";

const wide = aspectDimensions("widescreen16x9"); // 1280 x 720
const a4 = aspectDimensions("a4_portrait"); // 794 x 1123

describe("fitScale", () => {
  it.each([
    { name: "a box of the native size", w: 1280, h: 720, dims: wide, margin: 0, want: 1 },
    { name: "half the width limits", w: 640, h: 720, dims: wide, margin: 0, want: 0.5 },
    { name: "half the height limits", w: 1280, h: 360, dims: wide, margin: 0, want: 0.5 },
    { name: "a larger box scales up", w: 2560, h: 1440, dims: wide, margin: 0, want: 2 },
    { name: "the margin comes off the box", w: 672, h: 1000, dims: wide, margin: 32, want: 0.5 },
    { name: "a portrait slide fits by height", w: 1000, h: 1123 / 2, dims: a4, margin: 0, want: 0.5 },
    { name: "a box not laid out yet", w: 0, h: 0, dims: wide, margin: 0, want: 1 },
    { name: "a box smaller than the margin", w: 20, h: 20, dims: wide, margin: 32, want: 1 },
    { name: "a box without a height", w: 1280, h: Number.NaN, dims: wide, margin: 0, want: 1 },
  ])("$name", ({ w, h, dims, margin, want }) => expect(fitScale(w, h, dims, margin)).toBeCloseTo(want, 10));

  it("leaves no margin unless asked", () => expect(fitScale(640, 360, wide)).toBe(0.5));
});

describe("fittedSlideStyle", () => {
  it("draws the slide at its native size, centred and scaled about its middle", () => {
    expect(fittedSlideStyle(wide, 0.5)).toEqual({
      position: "absolute",
      left: "50%",
      top: "50%",
      width: 1280,
      height: 720,
      transform: "translate(-50%, -50%) scale(0.5)",
      transformOrigin: "center",
    });
  });
});
