import { describe, expect, it } from "vitest";
import type { WorkspaceSource } from "./types";
import {
  baseName,
  middleEllipsis,
  relativeTime,
  sanitizeFileName,
  sourcesSummary,
  stripVerbatimPrefix,
  workspaceDisplayPath,
} from "./format";

describe("formatters", () => {
  it("relativeTime steps through seconds, minutes, hours and days", () => {
    const now = 1_000_000_000_000;
    const cases: [number | null, string][] = [
      [null, "never"],
      [0, "never"],
      [now - 59_000, "just now"],
      [now - 60_000, "1m ago"],
      [now - 3_600_000, "1h ago"],
      [now - 86_400_000, "1d ago"],
      [now - 29 * 86_400_000, "29d ago"],
      [now - 30 * 86_400_000, new Date(now - 30 * 86_400_000).toLocaleDateString()],
    ];
    for (const [ms, text] of cases) {
      expect(relativeTime(ms, now), String(ms)).toBe(text);
    }
  });

  it("shortens and names paths", () => {
    expect(middleEllipsis("abcdefghijklmnopqrst", 9)).toBe("abcd…qrst");
    expect(middleEllipsis("abcdefghi", 9)).toBe("abcdefghi");
    expect(stripVerbatimPrefix("\\\\?\\UNC\\srv\\share")).toBe("\\\\srv\\share");
    expect(stripVerbatimPrefix("\\\\?\\C:\\x")).toBe("C:\\x");
    expect(baseName("C:\\docs\\paper.pdf")).toBe("paper.pdf");
    expect(baseName("/docs/")).toBe("/docs/");
  });

  it("summarises sources and sanitises file names", () => {
    expect(
      sourcesSummary([
        { kind: "folder", path: "/a" },
        { kind: "files", paths: ["/x"] },
        { kind: "files", paths: ["/y", "/z"] },
      ]),
    ).toBe("1 folder + 3 files");
    expect(sourcesSummary([])).toBe("(no sources)");
    expect(sourcesSummary([{ kind: "files", paths: ["/p", "/q"] }])).toBe("2 files");
    expect(sanitizeFileName("..a:b?c")).toBe("_a_b_c");
    expect(sanitizeFileName("   ")).toBe("untitled");
    expect(sanitizeFileName("a/b\\c")).toBe("a_b_c");
  });

  it("shows a file relative to the source folder that holds it, else by its name", () => {
    const sources: WorkspaceSource[] = [
      { kind: "files", paths: ["/home/ana/loose.txt"] },
      { kind: "folder", path: "/home/ana/docs" },
      { kind: "folder", path: "\\\\?\\C:\\Work\\Notes" },
    ];
    const cases: [string, string][] = [
      ["/home/ana/docs/report.pdf", "report.pdf"],
      ["/home/ana/docs/sub/./deep/a.md", "sub/deep/a.md"],
      ["/home/ana/docsmore/b.md", "b.md"], // a longer name is another folder
      ["/home/ana/loose.txt", "loose.txt"],
      ["\\\\?\\C:\\Work\\Notes\\2024\\plan.docx", "2024/plan.docx"],
      ["C:\\Work\\Notes\\x.txt", "x.txt"],
      ["/home/ana/docs/bad\uFFFDC3\uFFFD__name.txt", "bad\uFFFD\uFFFDname.txt"],
      ["/elsewhere/", "elsewhere"],
      ["/", "/"],
    ];
    for (const [path, shown] of cases) expect(workspaceDisplayPath(path, sources), path).toBe(shown);
  });
});
