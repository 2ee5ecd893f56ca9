// The colour theme of the page: the class "dark" on the document element, from the stored theme and,
// for "system", the system's colour-scheme preference.

export type ThemeName = "light" | "dark" | "system";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(DARK_QUERY).matches
    : false;
}

/** Puts "dark" on the document element for "dark", or "system" with a dark preference; removes it otherwise. */
export function applyThemeClass(theme: ThemeName | string | null | undefined): void {
  if (typeof document === "undefined") return;
  const dark = theme === "dark" || (theme === "system" && systemPrefersDark());
  const root = document.documentElement;
  if (root.classList.contains("dark") === dark) return;
  // Switch every colour at once: without this, elements with colour transitions fade one by one.
  root.classList.add("theme-switching");
  root.classList.toggle("dark", dark);
  if (typeof window.getComputedStyle === "function") window.getComputedStyle(root).getPropertyValue("color");
  setTimeout(() => root.classList.remove("theme-switching"), 0);
}

/** Calls `onChange` whenever the system's colour-scheme preference changes; returns the unsubscribe. */
export function watchSystemTheme(onChange: () => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => undefined;
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
