// Dotted setting paths: the nested patch an edit sends, and reading a value back out of a record.

/** "rag.top_k", 8 → {rag: {top_k: 8}}; each segment but the last holds the next as an object. */
export function patchFromPath(path: string, value: unknown): Record<string, unknown> {
  const segments = path.split(".");
  let patch: unknown = value;
  for (let i = segments.length - 1; i >= 0; i--) patch = { [segments[i]]: patch };
  return patch as Record<string, unknown>;
}

/** The value at a dotted path of a record, or undefined. */
export function valueAtPath(record: unknown, path: string): unknown {
  let at: unknown = record;
  for (const segment of path.split(".")) {
    if (at === null || typeof at !== "object") return undefined;
    at = (at as Record<string, unknown>)[segment];
  }
  return at;
}
