// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { pastedRichText, plainToRichText, RichTextEditable } from "./rich_text_editable";

describe("pasted text", () => {
  it.each([
    ["two lines in a title become one", "one\ntwo", false, "one two"],
    ["two lines in a paragraph stay two", "one\r\ntwo", true, "one<br>two"],
    ["markup in a title stays text", "<b>a</b> & b", false, "&lt;b&gt;a&lt;/b&gt; &amp; b"],
    ["quotes in a paragraph are escaped", `say "hi" <i>`, true, "say &quot;hi&quot; &lt;i&gt;"],
  ])("%s", (_n, text, multiline, expected) => {
    expect(pastedRichText(text, multiline)).toBe(expected);
  });

  it("plainToRichText escapes and breaks lines", () => {
    expect(plainToRichText("a<b\nc")).toBe("a&lt;b<br>c");
  });
});

describe("RichTextEditable", () => {
  it("sanitises every input, and reloads only for text it did not send", () => {
    const onChange = vi.fn();
    const { rerender } = render(<RichTextEditable html="<b>hi</b><script>x()</script>" ariaLabel="Slide title" onChange={onChange} />);
    const field = screen.getByRole("textbox", { name: "Slide title" });
    expect(field.innerHTML).toBe("<b>hi</b>");
    field.innerHTML = 'hi <a href="x">there</a><img src=x onerror="1">';
    field.dispatchEvent(new Event("input", { bubbles: true }));
    expect(onChange).toHaveBeenLastCalledWith("hi there");
    // Its own text comes back: the field is left alone (the caret stays).
    const node = field.firstChild;
    rerender(<RichTextEditable html="hi there" ariaLabel="Slide title" onChange={onChange} />);
    expect(field.firstChild).toBe(node);
    // Text from elsewhere (undo, another slide) is loaded.
    rerender(<RichTextEditable html="restored" ariaLabel="Slide title" onChange={onChange} />);
    expect(field.textContent).toBe("restored");
  });
});
