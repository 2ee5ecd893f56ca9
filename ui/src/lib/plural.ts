// Counted nouns for labels: "1 file", "3 files", "2 entities".

/** "{n} {one}" for exactly one, else "{n} {many}"; `many` defaults to `one` with an "s". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
