// The page's local-storage flags, including unavailable and failing storage.
import { describe, expect, it } from "vitest";
import { flagStored, readFlag, writeFlag, type LocalFlag } from "./local_flags";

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

const FLAGS: LocalFlag[] = [
  "sidebar.collapsed",
  "slides_onboarded",
  "slides.editor.thumbsCollapsed",
  "slides.editor.inspectorCollapsed",
];

describe.each(FLAGS)("flag %s", (flag) => {
  it.each([
    { stored: "1", on: true, present: true },
    { stored: "0", on: false, present: true },
    { stored: "true", on: false, present: true },
    { stored: "yes", on: false, present: true },
    { stored: "", on: false, present: false },
    { stored: undefined, on: false, present: false },
  ])("stored $stored reads as on $on, present $present", ({ stored, on, present }) => {
    const storage = memory(stored === undefined ? {} : { [flag]: stored });
    expect(readFlag(flag, storage)).toBe(on);
    expect(flagStored(flag, storage)).toBe(present);
  });

  it("writes 1 and 0 under its own key and survives a round trip", () => {
    const storage = memory();
    writeFlag(flag, true, storage);
    expect(storage.data.get(flag)).toBe("1");
    expect(readFlag(flag, storage)).toBe(true);
    writeFlag(flag, false, storage);
    expect(storage.data.get(flag)).toBe("0");
    expect(readFlag(flag, storage)).toBe(false);
    expect([...storage.data.keys()]).toEqual([flag]);
  });

  it("an unavailable or failing storage reads as off and is otherwise ignored", () => {
    expect(readFlag(flag, null)).toBe(false);
    expect(readFlag(flag, throwing)).toBe(false);
    expect(flagStored(flag, null)).toBe(false);
    expect(flagStored(flag, throwing)).toBe(false);
    expect(() => writeFlag(flag, true, throwing)).not.toThrow();
    expect(() => writeFlag(flag, true, null)).not.toThrow();
  });
});
