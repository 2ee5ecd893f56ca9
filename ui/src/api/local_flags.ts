// The page's four local-storage flags, "1" or "0". A missing value, any other value or an unavailable
// storage reads as false; failed writes are ignored (the state is then simply not kept).
export type LocalFlag =
  | "sidebar.collapsed"
  | "slides_onboarded"
  | "slides.editor.thumbsCollapsed"
  | "slides.editor.inspectorCollapsed";

export type FlagStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): FlagStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// The value stored under the flag; null when there is none or the storage cannot be read.
function storedValue(flag: LocalFlag, storage: FlagStorage | null): string | null {
  try {
    return storage?.getItem(flag) ?? null;
  } catch {
    return null;
  }
}

export function readFlag(flag: LocalFlag, storage: FlagStorage | null = pageStorage()): boolean {
  return storedValue(flag, storage) === "1";
}

export function writeFlag(flag: LocalFlag, value: boolean, storage: FlagStorage | null = pageStorage()): void {
  try {
    storage?.setItem(flag, value ? "1" : "0");
  } catch {
    // A full or refused storage only means the flag is not kept.
  }
}

/** Whether any non-empty value is stored under the flag (some flags count any value as set). */
export function flagStored(flag: LocalFlag, storage: FlagStorage | null = pageStorage()): boolean {
  return (storedValue(flag, storage) ?? "") !== "";
}
