// @vitest-environment jsdom
// The dark class from the stored theme and the system preference, and following preference changes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { applyThemeClass, watchSystemTheme } from "./theme";

// A controllable prefers-color-scheme query.
function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((fn) => fn());
    },
    listeners,
  };
}

const isDark = () => document.documentElement.classList.contains("dark");

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.classList.remove("dark");
});

describe("applyThemeClass", () => {
  it.each([
    { theme: "dark", systemDark: false, want: true },
    { theme: "light", systemDark: true, want: false },
    { theme: "system", systemDark: true, want: true },
    { theme: "system", systemDark: false, want: false },
  ])("$theme with a dark system $systemDark → dark $want", ({ theme, systemDark, want }) => {
    fakeSystem(systemDark);
    document.documentElement.classList.toggle("dark", !want);
    applyThemeClass(theme);
    expect(isDark()).toBe(want);
  });

  it("treats a missing matchMedia as a light system", () => {
    vi.stubGlobal("matchMedia", undefined);
    applyThemeClass("system");
    expect(isDark()).toBe(false);
  });
});

describe("watchSystemTheme", () => {
  it("reports preference changes until unsubscribed", () => {
    const system = fakeSystem(false);
    let theme = "system";
    const stop = watchSystemTheme(() => {
      if (theme === "system") applyThemeClass("system");
    });
    system.set(true);
    expect(isDark()).toBe(true);
    theme = "light";
    applyThemeClass("light");
    system.set(false);
    system.set(true);
    expect(isDark()).toBe(false);
    stop();
    expect(system.listeners.size).toBe(0);
  });
});
