import { describe, expect, it } from "vitest";
import type { WorkspaceSource } from "../api/types";
import {
  addFiles,
  addFolder,
  addedSummary,
  countsPhrase,
  EMPTY_SELECTION,
  nameFromFile,
  nameFromFolder,
  pickedPaths,
  selectionCount,
  selectionToSources,
  sourceCounts,
} from "./source_selection";

describe("source selection", () => {
  it("drops repeated picks, counts files as one source and keeps folders first", () => {
    let s = addFolder(EMPTY_SELECTION, "/a");
    s = addFolder(s, "/a");
    s = addFiles(s, pickedPaths(["/f1.pdf", "/f2.md", "/f1.pdf"]));
    s = addFiles(s, pickedPaths("/f2.md"));
    s = addFiles(s, pickedPaths(Array.from({ length: 8 }, (_, i) => `/more${i}.txt`)));
    s = addFiles(s, pickedPaths(null));
    expect(s.folders).toEqual(["/a"]);
    expect(s.files).toHaveLength(10);
    expect(selectionCount(s)).toBe(2);
    expect(selectionToSources(s)).toEqual([
      { kind: "folder", path: "/a" },
      { kind: "files", paths: s.files },
    ]);
    expect(selectionCount(EMPTY_SELECTION)).toBe(0);
  });

  it("suggests names from the first pick", () => {
    const cases: [string, string][] = [
      [nameFromFolder("/home/me/Research"), "Research"],
      [nameFromFolder("C:\\Docs\\"), "Workspace"],
      [nameFromFile("/x/report.final.pdf"), "report.final"],
      [nameFromFile("C:\\x\\notes"), "notes"],
      [nameFromFile("/x/.pdf"), "Workspace"],
    ];
    for (const [got, want] of cases) expect(got).toBe(want);
  });

  it("reports what adding sources gained", () => {
    const before = { sources: [{ kind: "folder", path: "/a" }] as WorkspaceSource[] };
    const cases: [WorkspaceSource[], string][] = [
      [[{ kind: "folder", path: "/a" }], "Already attached — nothing new to add."],
      [
        [
          { kind: "folder", path: "/a" },
          { kind: "folder", path: "/b" },
          { kind: "files", paths: ["/x"] },
        ],
        'Added 1 folder + 1 file to "W"',
      ],
      [
        [
          { kind: "folder", path: "/a" },
          { kind: "files", paths: ["/x", "/y"] },
        ],
        'Added 2 files to "W"',
      ],
    ];
    for (const [sources, text] of cases) expect(addedSummary(before, { name: "W", sources })).toBe(text);
  });
});

describe("source counts", () => {
  it.each<{ sources: WorkspaceSource[]; folders: number; files: number; phrase: string }>([
    { sources: [], folders: 0, files: 0, phrase: "" },
    { sources: [{ kind: "files", paths: [] }], folders: 0, files: 0, phrase: "" },
    { sources: [{ kind: "folder", path: "/a" }], folders: 1, files: 0, phrase: "1 folder" },
    {
      sources: [
        { kind: "folder", path: "/a" },
        { kind: "folder", path: "/b" },
        { kind: "files", paths: ["/x"] },
        { kind: "files", paths: ["/y", "/z"] },
      ],
      folders: 2,
      files: 3,
      phrase: "2 folders + 3 files",
    },
  ])("$phrase", ({ sources, folders, files, phrase }) => {
    expect(sourceCounts(sources)).toEqual({ folders, files });
    expect(countsPhrase({ folders, files })).toBe(phrase);
  });
});
