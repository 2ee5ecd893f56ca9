// Small formatters shared by the views: relative times, path shortening, source summaries, safe file
// names and saving a text as a download.
import { countsPhrase, sourceCounts } from "../lib/source_selection";
import type { WorkspaceSource } from "./types";

/** "never", "just now", "5m ago", "3h ago", "2d ago", else the local date. */
export function relativeTime(ms: number | null | undefined, now: number = Date.now()): string {
  if (!ms) return "never";
  const s = Math.floor((now - ms) / 1000);
  if (s < 60) return "just now";
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.floor(h / 24);
  if (d < 30) return `${d}d ago`;
  return new Date(ms).toLocaleDateString();
}

/** Drops the Windows verbatim prefix ("\\?\UNC\" becomes "\\", "\\?\" goes). */
export function stripVerbatimPrefix(path: string): string {
  if (path.startsWith("\\\\?\\UNC\\")) return "\\\\" + path.slice(8);
  if (path.startsWith("\\\\?\\")) return path.slice(4);
  return path;
}

/** The last component of a path split at / and \; the whole input when that component is empty. */
export function baseName(path: string): string {
  const stripped = stripVerbatimPrefix(path);
  const parts = stripped.split(/[\\/]/);
  const last = parts[parts.length - 1];
  return last ? last : path;
}

/** A stored path as text to show: each mark of an undecodable byte (U+FFFD and two hexadecimal digits, or
 * U+FFFD and "__") reduced to the U+FFFD it stands for. */
export function pathKeyDisplay(path: string): string {
  return path.replace(/\uFFFD(?:[0-9A-F]{2}|__)/g, "\uFFFD");
}

/** A path's components: a leading separator is one; empty and "." components are dropped. */
function pathComponents(path: string): string[] {
  const parts = path.split(/[\\/]/).filter((p) => p !== "" && p !== ".");
  return /^[\\/]/.test(path) ? ["/", ...parts] : parts;
}

/** A file as the workspace shows it: without the verbatim prefix, relative to the first of the workspace's
 * source folders that holds it, else by its file name. */
export function workspaceDisplayPath(path: string, sources: readonly WorkspaceSource[]): string {
  const file = pathComponents(stripVerbatimPrefix(path));
  for (const source of sources) {
    if (source.kind !== "folder") continue;
    const folder = pathComponents(stripVerbatimPrefix(source.path));
    if (folder.length >= file.length || !folder.every((part, i) => part === file[i])) continue;
    return pathKeyDisplay(file.slice(folder.length).join("/"));
  }
  const last = file[file.length - 1];
  return pathKeyDisplay(!last || last === "/" || last === ".." ? stripVerbatimPrefix(path) : last);
}

/** The path whole when at most `max` characters, else its two ends joined by "…". */
export function middleEllipsis(path: string, max: number): string {
  const p = Array.from(stripVerbatimPrefix(path));
  if (p.length <= max) return p.join("");
  const k = Math.floor((max - 1) / 2);
  return p.slice(0, k).join("") + "…" + p.slice(p.length - k).join("");
}

/** One line describing a workspace's sources. */
export function sourcesSummary(sources: WorkspaceSource[]): string {
  if (sources.length === 0) return "(no sources)";
  if (sources.length === 1) {
    const s = sources[0];
    if (s.kind === "folder") return stripVerbatimPrefix(s.path);
    if (s.paths.length === 1) return stripVerbatimPrefix(s.paths[0]);
    return `${s.paths.length} files`;
  }
  return countsPhrase(sourceCounts(sources)) || `${sources.length} sources`;
}

/** A name safe as a file name on every system; `fallback` when nothing is left. */
export function sanitizeFileName(name: string, fallback = "untitled"): string {
  // eslint-disable-next-line no-control-regex
  const replaced = name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, "_").replace(/^\.+/, "_");
  const trimmed = replaced.trim();
  return trimmed === "" ? fallback : trimmed;
}
