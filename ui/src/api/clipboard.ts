// Copying text to the system clipboard; rejects when the page may not write to it.
export function copyText(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard) return Promise.reject(new Error("no clipboard"));
  return navigator.clipboard.writeText(text);
}
