// The presenter's keys: which action a key press asks for, and how the blank screens switch.

export type PresenterAction = "next" | "prev" | "first" | "last" | "black" | "white" | "pointer" | "clock" | "notes" | "close";
export type Blank = "off" | "black" | "white";

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

const NAMED: Record<string, PresenterAction> = {
  ArrowRight: "next",
  " ": "next",
  Spacebar: "next",
  PageDown: "next",
  ArrowLeft: "prev",
  PageUp: "prev",
  Home: "first",
  End: "last",
  Escape: "close",
};

const LETTERS: Record<string, PresenterAction> = { b: "black", w: "white", p: "pointer", t: "clock", n: "notes" };

/** The action of a key press; none for a key held with Ctrl, Alt or Cmd (those belong to the window and
 * the system), whose letters are taken in either case. */
export function presenterAction(e: KeyPress): PresenterAction | null {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  return NAMED[e.key] ?? (e.key.length === 1 ? (LETTERS[e.key.toLowerCase()] ?? null) : null);
}

/** B and W: a screen of that colour, or the slide again when that colour is already shown. */
export function switchBlank(current: Blank, pressed: "black" | "white"): Blank {
  return current === pressed ? "off" : pressed;
}
