// What a workspace card's "Indexed" tile says. The stored time is that of the newest indexed file, which
// a run moves on file by file, so it only means "a run finished" once no run is going and the last run
// seen did not stop early.

export interface IndexedTile {
  /** "just now", "3m ago", "never", or "indexing…" while a run is going. */
  value: string;
  /** The tick: a run finished. */
  finished: boolean;
}

export function indexedTile(
  lastIndexedAt: number | null | undefined,
  running: boolean,
  lastOutcome: "complete" | "cancelled" | "failed" | undefined,
  timeText: (ms: number | null | undefined) => string,
): IndexedTile {
  if (running) return { value: "indexing…", finished: false };
  const stoppedEarly = lastOutcome === "cancelled" || lastOutcome === "failed";
  return { value: timeText(lastIndexedAt), finished: (lastIndexedAt ?? 0) > 0 && !stoppedEarly };
}
