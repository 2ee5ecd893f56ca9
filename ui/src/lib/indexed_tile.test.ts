import { describe, expect, it } from "vitest";
import { indexedTile } from "./indexed_tile";

const timeText = (ms: number | null | undefined) => (ms ? `at ${ms}` : "never");

describe("the Indexed tile", () => {
  it.each([
    { name: "never indexed", at: null, recorded: null, running: false, outcome: undefined, want: { value: "never", finished: false } },
    { name: "a first run at 1 of 13 files", at: 5, recorded: false, running: true, outcome: undefined, want: { value: "indexing…", finished: false } },
    { name: "a re-index under way", at: 5, recorded: false, running: true, outcome: "complete", want: { value: "indexing…", finished: false } },
    { name: "a finished run", at: 5, recorded: true, running: false, outcome: "complete", want: { value: "at 5", finished: true } },
    { name: "a cancelled run", at: 5, recorded: false, running: false, outcome: "cancelled", want: { value: "at 5", finished: false } },
    { name: "a failed run", at: 5, recorded: false, running: false, outcome: "failed", want: { value: "at 5", finished: false } },
    // Before this window: only what the index recorded.
    { name: "finished before this session", at: 5, recorded: true, running: false, outcome: undefined, want: { value: "at 5", finished: true } },
    { name: "cancelled or cut off before this session", at: 5, recorded: false, running: false, outcome: undefined, want: { value: "at 5", finished: false } },
    { name: "an index from before runs were recorded", at: 5, recorded: null, running: false, outcome: undefined, want: { value: "at 5", finished: true } },
    { name: "stats without the key", at: 5, recorded: undefined, running: false, outcome: undefined, want: { value: "at 5", finished: true } },
    { name: "a finished run that indexed nothing", at: null, recorded: true, running: false, outcome: undefined, want: { value: "never", finished: false } },
    // A run seen in this window wins over a record read before it ended.
    { name: "completed here, stale record", at: 5, recorded: false, running: false, outcome: "complete", want: { value: "at 5", finished: true } },
    { name: "cancelled here, stale record", at: 5, recorded: true, running: false, outcome: "cancelled", want: { value: "at 5", finished: false } },
  ] as const)("$name", ({ at, recorded, running, outcome, want }) => {
    expect(indexedTile(at, recorded, running, outcome, timeText)).toEqual(want);
  });
});
