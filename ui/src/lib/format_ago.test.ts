import { describe, expect, it } from "vitest";
import { formatAgo } from "./format_ago";

const now = Date.UTC(2026, 5, 15, 12, 0, 0);
const ago = (ms: number) => formatAgo(now - ms, now);
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

describe("formatAgo", () => {
  it.each([
    { name: "now", ms: 0, want: "just now" },
    { name: "a time in the future", ms: -5 * M, want: "just now" },
    { name: "29 s rounds to 0 minutes", ms: 29 * S, want: "just now" },
    { name: "30 s rounds up to 1 minute", ms: 30 * S, want: "1m ago" },
    { name: "59 min", ms: 59 * M, want: "59m ago" },
    { name: "59.5 min rounds to 60 = 1 h", ms: 59 * M + 30 * S, want: "1h ago" },
    { name: "89 min is 1 h", ms: 89 * M, want: "1h ago" },
    { name: "90 min rounds up to 2 h", ms: 90 * M, want: "2h ago" },
    { name: "23 h", ms: 23 * H, want: "23h ago" },
    { name: "23.5 h rounds to 24 h = 1 d", ms: 23 * H + 30 * M, want: "1d ago" },
    { name: "36 h rounds up to 2 d", ms: 36 * H, want: "2d ago" },
    { name: "6 d", ms: 6 * D, want: "6d ago" },
    { name: "6.5 d rounds to 7 d: the date", ms: 6 * D + 12 * H, want: new Date(now - (6 * D + 12 * H)).toLocaleDateString() },
    { name: "a month", ms: 30 * D, want: new Date(now - 30 * D).toLocaleDateString() },
  ])("$name", ({ ms, want }) => expect(ago(ms)).toBe(want));
});
