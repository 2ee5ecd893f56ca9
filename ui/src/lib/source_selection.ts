// The folders and files picked in the create and add dialogs, and what they become for the back end.
import type { Workspace, WorkspaceSource } from "../api/types";
import { plural } from "./plural";

export interface SourceSelection {
  folders: string[];
  files: string[];
}

export const EMPTY_SELECTION: SourceSelection = { folders: [], files: [] };

/** Folders count one each; all picked files together form one source. */
export function selectionCount(s: SourceSelection): number {
  return s.folders.length + (s.files.length > 0 ? 1 : 0);
}

export function selectionToSources(s: SourceSelection): WorkspaceSource[] {
  const sources: WorkspaceSource[] = s.folders.map((path) => ({ kind: "folder", path }));
  if (s.files.length > 0) sources.push({ kind: "files", paths: [...s.files] });
  return sources;
}

export function addFolder(s: SourceSelection, path: string): SourceSelection {
  return s.folders.includes(path) ? s : { ...s, folders: [...s.folders, path] };
}

export function addFiles(s: SourceSelection, paths: string[]): SourceSelection {
  const files = [...s.files];
  for (const p of paths) if (!files.includes(p)) files.push(p);
  return { ...s, files };
}

export function removeEntry(s: SourceSelection, kind: "folder" | "file", path: string): SourceSelection {
  return kind === "folder"
    ? { ...s, folders: s.folders.filter((p) => p !== path) }
    : { ...s, files: s.files.filter((p) => p !== path) };
}

/** A dialog's answer as a list of paths (one path, several, or none). */
export function pickedPaths(answer: string | string[] | null | undefined): string[] {
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** The name a folder suggests: its last segment, or "Workspace". */
export function nameFromFolder(path: string): string {
  return lastSegment(path) || "Workspace";
}

/** The name a file suggests: its file name without the last extension, or "Workspace". */
export function nameFromFile(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
  return stem || "Workspace";
}

/** How many folders the sources name and how many files the file sources hold. */
export function sourceCounts(sources: readonly WorkspaceSource[]): { folders: number; files: number } {
  let folders = 0;
  let files = 0;
  for (const s of sources) {
    if (s.kind === "folder") folders++;
    else files += s.paths.length;
  }
  return { folders, files };
}

/** "2 folders + 1 file", a zero count left out; "" when both are zero. */
export function countsPhrase({ folders, files }: { folders: number; files: number }): string {
  const parts: string[] = [];
  if (folders > 0) parts.push(plural(folders, "folder"));
  if (files > 0) parts.push(plural(files, "file"));
  return parts.join(" + ");
}

/** The toast text after adding sources: what the workspace gained. */
export function addedSummary(before: Pick<Workspace, "sources">, after: Pick<Workspace, "sources" | "name">): string {
  const b = sourceCounts(before.sources);
  const a = sourceCounts(after.sources);
  const added = countsPhrase({ folders: a.folders - b.folders, files: a.files - b.files });
  if (added === "") return "Already attached — nothing new to add.";
  return `Added ${added} to "${after.name}"`;
}
