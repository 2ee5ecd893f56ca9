// What a workspace card's "Indexed" tile says. The stored time is that of the newest indexed file, which
// a run moves on file by file, so the tick ("a run finished") rests on how the latest run ended: the end
// of a run seen in this window, or else the end the index recorded (which outlives the program, so a run
// cancelled or cut off before a restart still shows as unfinished).

export interface IndexedTile {
  /** "just now", "3m ago", "never", or "indexing…" while a run is going. */
  value: string;
  /** The tick: a run finished. */
  finished: boolean;
}

export function indexedTile(
  lastIndexedAt: number | null | undefined,
  /** From the stats: whether the latest recorded run finished; null or absent when none is recorded. */
  lastRunFinished: boolean | null | undefined,
  running: boolean,
  lastOutcome: "complete" | "cancelled" | "failed" | undefined,
  timeText: (ms: number | null | undefined) => string,
): IndexedTile {
  if (running) return { value: "indexing…", finished: false };
  // An index from before runs were recorded has no verdict: its indexed files count as a finished run.
  const runFinished = lastOutcome !== undefined ? lastOutcome === "complete" : lastRunFinished !== false;
  return { value: timeText(lastIndexedAt), finished: (lastIndexedAt ?? 0) > 0 && runFinished };
}
