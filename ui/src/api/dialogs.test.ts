// @vitest-environment jsdom
// The yes/no question: only a yes (plain or through the bridge's promise) goes on.
import { afterEach, describe, expect, it, vi } from "vitest";
import { confirmAction } from "./dialogs";

afterEach(() => vi.restoreAllMocks());

describe("confirmAction", () => {
  it.each<[string, () => unknown, boolean]>([
    ["plain yes", () => true, true],
    ["plain no", () => false, false],
    ["promised yes", () => Promise.resolve(true), true],
    ["promised no", () => Promise.resolve(false), false],
    ["refused dialog", () => Promise.reject(new Error("denied")), false],
    ["throwing dialog", () => {
      throw new Error("x");
    }, false],
  ])("%s", async (_, answer, want) => {
    const spy = vi.spyOn(window, "confirm").mockImplementation(answer as () => boolean);
    expect(await confirmAction("Delete?")).toBe(want);
    expect(spy).toHaveBeenCalledWith("Delete?");
  });
});
