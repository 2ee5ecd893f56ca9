// The progress bar's width rule and the tab highlight's clip rectangle.
import { describe, expect, it } from "vitest";
import { progressPercent } from "./progress";
import { HIDDEN_CLIP, highlightClip } from "./tabs";

describe("progressPercent", () => {
  it.each([
    { value: 150, max: 100, want: 100 },
    { value: -5, max: 100, want: 0 },
    { value: 25, max: 50, want: 50 },
    { value: 3, max: 0, want: 0 },
    { value: Number.NaN, max: 100, want: 0 },
  ])("$value of $max → $want %", ({ value, max, want }) => {
    expect(progressPercent(value, max)).toBe(want);
  });
});

describe("highlightClip", () => {
  const list = { top: 100, left: 50, width: 300, height: 36 };
  it.each([
    { name: "a middle tab", tab: { top: 104, left: 150, width: 80, height: 28 }, want: "inset(4px 120px 4px 100px round 4px)" },
    { name: "a tab sticking out counts as 0", tab: { top: 98, left: 40, width: 80, height: 40 }, want: "inset(0px 220px 0px 0px round 4px)" },
    { name: "no active tab", tab: null, want: HIDDEN_CLIP },
  ])("$name", ({ tab, want }) => {
    expect(highlightClip(list, tab)).toBe(want);
  });

  it("a hidden list of zero size shows nothing", () => {
    expect(highlightClip({ top: 0, left: 0, width: 0, height: 0 }, { top: 0, left: 0, width: 0, height: 0 })).toBe(
      HIDDEN_CLIP,
    );
  });
});
