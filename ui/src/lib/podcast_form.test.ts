import { describe, expect, it } from "vitest";
import { commitTargetTurns, listenHint, phaseLabel, phaseSegments, tonePreset } from "./podcast_form";

describe("the target-turns field", () => {
  it.each([
    ["5", 8],
    ["2", 8],
    ["", 18],
    ["  ", 18],
    ["abc", 18],
    ["0", 18],
    ["-4", 8],
    ["8", 8],
    ["20", 20],
    ["32", 32],
    ["40", 32],
    ["12.6", 13],
    [" 24 ", 24],
  ])("%j commits as %i", (text, want) => expect(commitTargetTurns(text)).toBe(want));
});

describe("the listening-time hint", () => {
  it.each([
    [8, "Roughly 4–6 min listen."],
    [9, "Roughly 5–6 min listen."],
    [15, "Roughly 8–11 min listen."],
    [18, "Roughly 9–13 min listen."],
    [25, "Roughly 13–18 min listen."],
    [32, "Roughly 16–22 min listen."],
  ])("%i turns", (n, want) => expect(listenHint(n)).toBe(want));
});

describe("phases", () => {
  it.each([
    ["preparing", "Preparing", [true, false, false, false]],
    ["outline", "Outlining", [true, true, false, false]],
    ["dialogue", "Writing", [true, true, true, false]],
    ["saving", "Saving", [true, true, true, true]],
    ["done", "Done", [true, true, true, true]],
    ["mystery", "mystery", [false, false, false, false]],
  ])("%s", (phase, label, segments) => {
    expect(phaseLabel(phase)).toBe(label);
    expect(phaseSegments(phase)).toEqual(segments);
  });
});

it("sends each preset's tone sentence", () => {
  expect(tonePreset("default").tone).toBe("friendly, curious, and engaging — like NPR's Planet Money");
  expect(tonePreset("fast").tone).toBe("punchy explainer style, tight pacing, no filler");
  expect(tonePreset("deep").tone).toBe("long-form deep dive, reflective, willing to wander between ideas");
});
