// @vitest-environment jsdom
// The block editors driven as the page drives them: each patch comes back as the block drawn next.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { BlockOf, SlideBlock } from "../../../api/types";
import { BlockEditor } from "./block_editors";
import { IMAGE_CAP_BYTES, readImageFile } from "./image_upload";

afterEach(cleanup);

/** Mounts an editor whose patches become its block; `current()` is the block as last patched. */
function mountEditor(initial: SlideBlock, selected = true) {
  let latest = initial;
  function Host() {
    const [block, setBlock] = useState(initial);
    return (
      <BlockEditor
        block={block}
        selected={selected}
        onSelect={() => undefined}
        onPatch={(next) => {
          latest = next;
          setBlock(next);
        }}
      />
    );
  }
  render(<Host />);
  return { current: () => latest };
}

const paragraph = (text: string) => ({ kind: "paragraph" as const, text, emphasis: "normal" as const });
const columns: BlockOf<"columns"> = {
  kind: "columns",
  columns: [
    { heading: "", blocks: [paragraph("")] },
    { heading: "", blocks: [paragraph("")] },
  ],
};
const table: BlockOf<"table"> = { kind: "table", headers: ["A", "B"], rows: [["", ""], ["", ""]] };
const stats: BlockOf<"stats"> = { kind: "stats", items: [{ value: "", label: "", trend: null }] };

describe("typing keeps what is typed", () => {
  it.each<[string, SlideBlock, (b: SlideBlock) => unknown, string]>([
    ["a column body", columns, (b) => ((b as BlockOf<"columns">).columns[0].blocks[0] as { text: string }).text, "Column 1 body"],
    ["a column heading", columns, (b) => (b as BlockOf<"columns">).columns[0].heading, "Column 1 heading"],
    ["a table cell", table, (b) => (b as BlockOf<"table">).rows[1][0], "Row 2 cell 1"],
    ["a stat label", stats, (b) => (b as BlockOf<"stats">).items[0].label, "Stat 1 label"],
    ["a quote's attribution", { kind: "quote", text: "", attribution: null }, (b) => (b as BlockOf<"quote">).attribution, "Attribution"],
    ["code", { kind: "code", language: "text", source: "" }, (b) => (b as BlockOf<"code">).source, "Code"],
  ])("%s", async (_n, block, stored, label) => {
    const editor = mountEditor(block);
    const field = screen.getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement;
    await userEvent.type(field, "a b");
    expect(field.value).toBe("a b");
    expect(stored(editor.current())).toBe("a b");
  });

  it("a column body stores its text escaped with line breaks, trimmed, and shows an undo's text", async () => {
    const editor = mountEditor(columns);
    const field = screen.getByLabelText("Column 2 body") as HTMLTextAreaElement;
    await userEvent.type(field, "x < y {Enter}z ");
    expect(field.value).toBe("x < y \nz ");
    expect((editor.current() as BlockOf<"columns">).columns[1].blocks[0]).toEqual(paragraph("x &lt; y <br>z"));
    cleanup();
    // Text from elsewhere (an undo, another slide) replaces what the field showed.
    mountEditor({ ...columns, columns: [columns.columns[0], { heading: null, blocks: [paragraph("one<br>two")] }] });
    expect((screen.getByLabelText("Column 2 body") as HTMLTextAreaElement).value).toBe("one\ntwo");
  });
});

describe("table controls", () => {
  const headersAndRows = (b: SlideBlock) => {
    const t = b as BlockOf<"table">;
    return [t.headers, t.rows];
  };
  it.each<[string, string, unknown]>([
    ["Add column adds a header and a cell to every row", "Add column", [["A", "B", "Column 3"], [["1", "2", ""], ["3", "4", ""]]]],
    ["Add row adds a row of one cell per header", "Add row", [["A", "B"], [["1", "2"], ["3", "4"], ["", ""]]]],
    ["Remove column takes the header and that cell of every row", "Remove column 1", [["B"], [["2"], ["4"]]]],
    ["Remove row takes that row", "Remove row", [["A", "B"], [["3", "4"]]]],
  ])("%s", (_n, control, want) => {
    const editor = mountEditor({ kind: "table", headers: ["A", "B"], rows: [["1", "2"], ["3", "4"]] });
    const button = control === "Add row" ? screen.getByText("Add row") : screen.getAllByTitle(control)[0];
    fireEvent.click(button);
    expect(headersAndRows(editor.current())).toEqual(want);
  });
});

describe("bullet keys", () => {
  const bullets = (depths: number[]): BlockOf<"bullets"> => ({
    kind: "bullets",
    style: "disc",
    items: depths.map((depth, i) => ({ text: `item ${i + 1}`, depth, icon: null })),
  });
  const depths = (b: SlideBlock) => (b as BlockOf<"bullets">).items.map((it) => it.depth);

  it.each<[string, number[], number, { key: string; shiftKey?: boolean }, number[]]>([
    ["Tab indents", [0, 0], 1, { key: "Tab" }, [0, 1]],
    ["Tab stops at depth 2", [0, 2], 1, { key: "Tab" }, [0, 2]],
    ["Shift+Tab outdents", [0, 2], 1, { key: "Tab", shiftKey: true }, [0, 1]],
    ["Shift+Tab stops at depth 0", [0, 1], 0, { key: "Tab", shiftKey: true }, [0, 1]],
    ["a stored depth out of range is clamped first", [0, 7], 1, { key: "Tab" }, [0, 2]],
    ["Enter adds an item at the same depth after it", [1, 0], 0, { key: "Enter" }, [1, 1, 0]],
  ])("%s", (_n, start, at, key, want) => {
    const editor = mountEditor(bullets(start));
    act(() => void fireEvent.keyDown(screen.getByLabelText(`Bullet ${at + 1}`), key));
    expect(depths(editor.current())).toEqual(want);
  });

  it("Backspace in the only empty bullet keeps one empty bullet at depth 0", () => {
    const editor = mountEditor({ kind: "bullets", style: "disc", items: [{ text: "", depth: 2, icon: null }] });
    act(() => void fireEvent.keyDown(screen.getByLabelText("Bullet 1"), { key: "Backspace" }));
    expect((editor.current() as BlockOf<"bullets">).items).toEqual([{ text: "", depth: 0, icon: null }]);
  });
});

describe("readImageFile", () => {
  it("splits the data URL into its type and base64 text", async () => {
    const file = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "dot.png", { type: "image/png" });
    expect(await readImageFile(file)).toEqual({ mime: "image/png", base64: "iVBORw==" });
  });

  it("refuses a file one byte over 4 MB with the cap message, and takes one at the cap", async () => {
    const over = new File([new Uint8Array(IMAGE_CAP_BYTES + 1)], "big.jpg", { type: "image/jpeg" });
    await expect(readImageFile(over)).rejects.toThrow("big.jpg exceeds the 4 MB cap. Use a smaller image.");
    const at = new File([new Uint8Array(IMAGE_CAP_BYTES)], "edge.jpg", { type: "image/jpeg" });
    expect((await readImageFile(at)).base64.length).toBe(Math.ceil(IMAGE_CAP_BYTES / 3) * 4);
  });
});
