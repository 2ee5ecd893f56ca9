// @vitest-environment jsdom
// Toasts: order, defaults, timed removal, the Dismiss button and use outside the provider.
import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider, useToast } from "./toast";

const wrapper = ({ children }: { children: ReactNode }) => <ToastProvider>{children}</ToastProvider>;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("push adds toasts in creation order with distinct ids and defaults; dismiss removes one", () => {
    const { result } = renderHook(() => useToast(), { wrapper });
    let a = "";
    let b = "";
    act(() => {
      a = result.current.push({ title: "A" });
      b = result.current.push({ variant: "error", title: "B", description: "why" });
    });
    expect(a).not.toBe(b);
    expect(result.current.toasts.map((t) => [t.title, t.variant, t.duration])).toEqual([
      ["A", "default", 4000],
      ["B", "error", 4000],
    ]);
    act(() => result.current.dismiss(a));
    expect(result.current.toasts.map((t) => t.id)).toEqual([b]);
  });

  it.each([
    { duration: undefined, after: 3999, present: true },
    { duration: undefined, after: 4000, present: false },
    { duration: 100, after: 100, present: false },
    { duration: 0, after: 60_000, present: true },
    { duration: -1, after: 60_000, present: true },
  ])("a toast with duration $duration is present $present after $after ms", ({ duration, after, present }) => {
    const { result } = renderHook(() => useToast(), { wrapper });
    act(() => void result.current.push({ title: "T", duration }));
    act(() => vi.advanceTimersByTime(after));
    expect(result.current.toasts.length).toBe(present ? 1 : 0);
  });

  it("shows title, description and a Dismiss button that removes the toast", () => {
    const { result } = renderHook(() => useToast(), { wrapper });
    act(() => void result.current.push({ variant: "success", title: "Saved", description: "All good", duration: 0 }));
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(screen.getByText("All good")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Dismiss" }).click());
    expect(screen.queryByText("Saved")).toBeNull();
  });

  it("useToast outside the provider fails with its message", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow("useToast must be used inside <ToastProvider>");
  });
});

function Probe() {
  useToast();
  return null;
}
