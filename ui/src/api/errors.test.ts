import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    { err: { kind: "invalid_path", message: "invalid path: /x/y.pdf" }, want: "invalid path: /x/y.pdf" },
    { err: "Command Ask not found", want: "Command Ask not found" },
    { err: 42, want: "42" },
    { err: { kind: "other", message: null }, want: "[object Object]" },
    { err: new Error("boom"), want: "boom" },
    { err: null, want: "null" },
    { err: undefined, want: "undefined" },
  ])("shows $want", ({ err, want }) => {
    expect(errorText(err)).toBe(want);
  });
});
