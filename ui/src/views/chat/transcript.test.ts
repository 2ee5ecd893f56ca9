import { describe, expect, it } from "vitest";
import { sanitizeFileName } from "../../api/format";
import type { ChatTurn, Citation } from "../../stores/chat";
import { groupCitations } from "./citations";
import { chatToMarkdown, transcriptFileName } from "./transcript";

const cite = (n: number, chunk_id: string, file: string, page: number | null, snippet = "text"): Citation => ({
  n,
  chunk_id,
  file_path: `/docs/${file}`,
  file_name: file,
  page,
  snippet,
});

describe("chatToMarkdown", () => {
  const workspace = { name: "Research", sources: [{ kind: "folder" as const, path: "/docs" }] };

  it("numbers footnotes across the transcript, keeps unknown markers and lists references", () => {
    const turns: ChatTurn[] = [
      { id: "u_1", role: "user", content: "  first?  " },
      {
        id: "a_1",
        role: "assistant",
        content: "Alpha [1] and beta [2], not [7].",
        citations: [cite(1, "c-a", "a.pdf", 3, "alpha  \n text"), cite(2, "c-b", "b.md", null)],
      },
      { id: "u_2", role: "user", content: "second?" },
      {
        id: "a_2",
        role: "assistant",
        content: "Again [2] then [1].",
        citations: [cite(1, "c-c", "c.txt", null), cite(2, "c-a", "a.pdf", 3, "alpha text")],
      },
      { id: "u_3", role: "user", content: "third?" },
      { id: "a_3", role: "assistant", content: "", error: "operation cancelled" },
    ];
    const md = chatToMarkdown(workspace, turns, { now: "NOW" });
    expect(md.split("\n")).toEqual([
      "# Veldaquist chat — Research",
      "",
      "> **Sources:** `/docs`",
      "> **Exported:** NOW",
      "",
      "## You",
      "",
      "first?",
      "",
      "## Assistant",
      "",
      "Alpha [^1] and beta [^2], not [7].",
      "",
      "## You",
      "",
      "second?",
      "",
      "## Assistant",
      "",
      "Again [^1] then [^3].",
      "",
      "## You",
      "",
      "third?",
      "",
      "## Assistant",
      "",
      "> _Error: operation cancelled_",
      "",
      "---",
      "",
      "## References",
      "",
      "[^1]: **a.pdf** (page 3) — alpha text",
      "[^2]: **b.md** — text",
      "[^3]: **c.txt** — text",
      "",
    ]);
  });

  it("leaves answers without citations as written and has no references then", () => {
    const md = chatToMarkdown(null, [{ id: "a", role: "assistant", content: "See [1]." }], {
      includeTimestamp: false,
    });
    expect(md).toBe("## Assistant\n\nSee [1].\n");
  });
});

describe("transcriptFileName", () => {
  it("stamps UTC time and replaces characters no file name may hold", () => {
    const name = transcriptFileName("a:b/c", new Date(Date.UTC(2026, 0, 2, 3, 4, 5)), (n) => sanitizeFileName(n));
    expect(name).toBe("tovik-a_b_c-2026-01-02-03-04-05.md");
  });
});

describe("groupCitations", () => {
  it("groups by file in first-appearance order, sorting by page with pageless last, then number", () => {
    const groups = groupCitations([
      cite(2, "x", "one.pdf", 3),
      cite(9, "y", "two.md", null),
      cite(1, "z", "one.pdf", null),
      cite(3, "w", "one.pdf", 1),
      cite(4, "v", "one.pdf", 3),
    ]);
    expect(groups.map((g) => g.fileName)).toEqual(["one.pdf", "two.md"]);
    expect(groups[0].citations.map((c) => [c.n, c.page])).toEqual([
      [3, 1],
      [2, 3],
      [4, 3],
      [1, null],
    ]);
  });
});
