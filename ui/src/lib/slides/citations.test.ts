import { describe, expect, it } from "vitest";
import type { DeckCitation } from "../../api/types";
import { citationLabel, fileName, groupCitations } from "./citations";

const c = (n: number, file_path: string, page: number | null, snippet = ""): DeckCitation => ({ n, file_path, page, chunk_id: n, snippet });

describe("groupCitations", () => {
  it("groups by file and page, sorts numbers, orders groups by their smallest number and keeps the longest snippet", () => {
    const groups = groupCitations([
      c(4, "/d/b.pdf", 2, "four"),
      c(1, "/d/a.pdf", 1, "short"),
      c(3, "/d/a.pdf", 1, "the longest one"),
      c(5, "/d/b.pdf", 3),
      c(2, "/d/a.pdf", 1, ""),
      c(6, "C:\\docs\\c.txt", null),
    ]);
    expect(groups).toEqual([
      { key: "/d/a.pdf::1", numbers: [1, 2, 3], file_path: "/d/a.pdf", page: 1, snippet: "the longest one" },
      { key: "/d/b.pdf::2", numbers: [4], file_path: "/d/b.pdf", page: 2, snippet: "four" },
      { key: "/d/b.pdf::3", numbers: [5], file_path: "/d/b.pdf", page: 3, snippet: null },
      { key: "C:\\docs\\c.txt::", numbers: [6], file_path: "C:\\docs\\c.txt", page: null, snippet: null },
    ]);
    expect(groups.map((g) => citationLabel(g.numbers))).toEqual(["[1–3]", "[4]", "[5]", "[6]"]);
    expect(fileName("C:\\docs\\c.txt")).toBe("c.txt");
    expect(fileName("/d/a.pdf")).toBe("a.pdf");
    expect(groupCitations([])).toEqual([]);
  });
});
