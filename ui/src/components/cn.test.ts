// Class joining: later utilities of the same kind replace the component's defaults.
import { describe, expect, it } from "vitest";
import { cn, type ClassValue } from "./cn";

describe("cn", () => {
  it.each<{ parts: ClassValue[]; want: string }>([
    { parts: ["a", false, null, undefined, "b"], want: "a b" },
    { parts: ["p-6 max-w-lg grid", "p-0 max-w-[42rem] flex"], want: "p-0 max-w-[42rem] flex" },
    { parts: ["px-4 py-2", "p-0"], want: "p-0" },
    { parts: ["p-0", "px-4"], want: "p-0 px-4" },
    { parts: ["sm:max-w-lg max-w-lg", "max-w-xl"], want: "sm:max-w-lg max-w-xl" },
    { parts: ["text-sm text-muted-foreground", "text-xs"], want: "text-muted-foreground text-xs" },
    { parts: ["bg-primary", "bg-gradient-to-br"], want: "bg-primary bg-gradient-to-br" },
    { parts: ["min-w-48 m-2", "mt-1"], want: "min-w-48 m-2 mt-1" },
    { parts: ["flex sm:justify-end", "sm:justify-between"], want: "flex sm:justify-between" },
    { parts: ["rounded-full", "rounded-t-none rounded-lg"], want: "rounded-t-none rounded-lg" },
    { parts: ["rounded-lg", "rounded-t-none"], want: "rounded-lg rounded-t-none" },
  ])("$parts → $want", ({ parts, want }) => {
    expect(cn(...parts)).toBe(want);
  });
});
