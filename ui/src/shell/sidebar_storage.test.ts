// The sidebar's collapsed flag in local storage, including unavailable and failing storage.
import { describe, expect, it } from "vitest";
import { SIDEBAR_COLLAPSED_KEY, readSidebarCollapsed, writeSidebarCollapsed } from "./sidebar_storage";

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

const throwing = {
  getItem: (): string | null => {
    throw new Error("denied");
  },
  setItem: (): void => {
    throw new Error("quota");
  },
};

describe("sidebar collapsed flag", () => {
  it.each([
    { stored: "1", want: true },
    { stored: "0", want: false },
    { stored: "true", want: false },
    { stored: undefined, want: false },
  ])("stored $stored reads as collapsed $want", ({ stored, want }) => {
    const storage = memory(stored === undefined ? {} : { [SIDEBAR_COLLAPSED_KEY]: stored });
    expect(readSidebarCollapsed(storage)).toBe(want);
  });

  it("writes 1 and 0 under sidebar.collapsed and survives a round trip", () => {
    const storage = memory();
    writeSidebarCollapsed(true, storage);
    expect(storage.data.get("sidebar.collapsed")).toBe("1");
    expect(readSidebarCollapsed(storage)).toBe(true);
    writeSidebarCollapsed(false, storage);
    expect(storage.data.get("sidebar.collapsed")).toBe("0");
  });

  it("an unavailable or failing storage means expanded and is otherwise ignored", () => {
    expect(readSidebarCollapsed(null)).toBe(false);
    expect(readSidebarCollapsed(throwing)).toBe(false);
    expect(() => writeSidebarCollapsed(true, throwing)).not.toThrow();
  });
});
