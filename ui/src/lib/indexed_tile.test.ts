import { describe, expect, it } from "vitest";
import { indexedTile } from "./indexed_tile";

const timeText = (ms: number | null | undefined) => (ms ? `at ${ms}` : "never");

describe("the Indexed tile", () => {
  it.each([
    { name: "never indexed", at: null, running: false, outcome: undefined, want: { value: "never", finished: false } },
    { name: "a first run at 1 of 13 files", at: 5, running: true, outcome: undefined, want: { value: "indexing…", finished: false } },
    { name: "a re-index under way", at: 5, running: true, outcome: "complete", want: { value: "indexing…", finished: false } },
    { name: "a finished run", at: 5, running: false, outcome: "complete", want: { value: "at 5", finished: true } },
    { name: "indexed before this session", at: 5, running: false, outcome: undefined, want: { value: "at 5", finished: true } },
    { name: "a cancelled run", at: 5, running: false, outcome: "cancelled", want: { value: "at 5", finished: false } },
    { name: "a failed run", at: 5, running: false, outcome: "failed", want: { value: "at 5", finished: false } },
  ] as const)("$name", ({ at, running, outcome, want }) => {
    expect(indexedTile(at, running, outcome, timeText)).toEqual(want);
  });
});
