// @vitest-environment jsdom
// useLocalFlag: the page's storage read once on mount, every change written at once.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLocalFlag } from "./local_flags";

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("useLocalFlag", () => {
  it.each([
    { stored: "1", want: true },
    { stored: "0", want: false },
    { stored: null, want: false },
  ])("starts from the stored $stored", ({ stored, want }) => {
    if (stored !== null) localStorage.setItem("sidebar.collapsed", stored);
    const { result } = renderHook(() => useLocalFlag("sidebar.collapsed"));
    expect(result.current[0]).toBe(want);
  });

  it("writes each change to its own flag and keeps its setter across renders", () => {
    const { result, rerender } = renderHook(() => useLocalFlag("slides.editor.thumbsCollapsed"));
    const set = result.current[1];
    act(() => set(true));
    expect(result.current[0]).toBe(true);
    expect(localStorage.getItem("slides.editor.thumbsCollapsed")).toBe("1");
    expect(localStorage.getItem("slides.editor.inspectorCollapsed")).toBeNull();
    rerender();
    expect(result.current[1]).toBe(set);
    act(() => result.current[1](false));
    expect(result.current[0]).toBe(false);
    expect(localStorage.getItem("slides.editor.thumbsCollapsed")).toBe("0");
  });

  it("a second component mounted later starts from what the first one wrote", () => {
    const first = renderHook(() => useLocalFlag("slides.editor.inspectorCollapsed"));
    act(() => first.result.current[1](true));
    const second = renderHook(() => useLocalFlag("slides.editor.inspectorCollapsed"));
    expect(second.result.current[0]).toBe(true);
  });
});
