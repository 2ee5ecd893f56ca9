// @vitest-environment jsdom
// A slide's inline icons as pictures for the capturer: drawn with their computed colours, laid out where
// the icons were, and the slide renderer's own icons put back afterwards.
import { afterEach, describe, expect, it, vi } from "vitest";
import { iconsAsPictures, standaloneIcon } from "./icon_pictures";

const ICON = '<svg class="lucide" viewBox="0 0 24 24" stroke="currentColor" fill="none"><path d="M7 7h10v10"></path><path d="M7 17 17 7"></path></svg>';

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

/** The test DOM lays nothing out: every element gets `box`, pictures included. */
function layOut(box = { x: 10, y: 20, width: 28, height: 28 }) {
  const rect = () => ({ ...box, top: box.y, left: box.x, right: box.x + box.width, bottom: box.y + box.height, toJSON: () => box }) as DOMRect;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(rect);
}

describe("standaloneIcon", () => {
  it("writes each element's drawing properties on it, current colour resolved, at the laid-out size", () => {
    document.body.innerHTML = `<div style="color: rgb(37, 99, 235)">${ICON}</div>`;
    const svg = document.querySelector("svg")!;
    const copy = standaloneIcon(svg, 28, 14.5);
    expect(copy).not.toBe(svg);
    expect(copy.getAttribute("width")).toBe("28px");
    expect(copy.getAttribute("height")).toBe("14.5px");
    expect(copy.style.getPropertyValue("color")).toBe("rgb(37, 99, 235)");
    expect(copy.querySelectorAll("path")).toHaveLength(2);
    for (const path of Array.from(copy.querySelectorAll("path"))) expect(path.style.getPropertyValue("color")).toBe("rgb(37, 99, 235)");
    expect(new XMLSerializer().serializeToString(copy)).toContain('xmlns="http://www.w3.org/2000/svg"');
    // The slide's own icon is left as it was.
    expect(svg.getAttribute("width")).toBeNull();
  });
});

describe("iconsAsPictures", () => {
  it("swaps icons for pictures of them, leaves diagrams and HTML-labelled SVGs, and puts the icons back", async () => {
    document.body.innerHTML = `<div id="slide"><div id="stat">10%${ICON}</div><div data-block="diagram"><svg id="diagram"></svg></div><svg id="labelled"><foreignObject></foreignObject></svg></div>`;
    const slide = document.getElementById("slide")!;
    const icon = slide.querySelector("svg.lucide")!;
    layOut();
    const restore = await iconsAsPictures(slide);
    const img = document.querySelector("#stat > img") as HTMLImageElement;
    expect(img).not.toBeNull();
    expect(img.src).toMatch(/^data:image\/svg\+xml;charset=utf-8,/);
    expect(decodeURIComponent(img.src)).toContain("M7 17 17 7");
    expect(img.style.width).toBe("28px");
    expect(img.style.height).toBe("28px");
    expect(document.getElementById("diagram")).not.toBeNull();
    expect(document.getElementById("labelled")).not.toBeNull();
    restore();
    expect(document.querySelector("#stat > svg")).toBe(icon);
    expect(document.querySelector("img")).toBeNull();
  });

  it("keeps an icon whose picture would not sit where the icon sat", async () => {
    document.body.innerHTML = `<div id="slide"><div id="stat">${ICON}</div></div>`;
    const slide = document.getElementById("slide")!;
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const width = this.localName === "img" ? 30 : 28;
      return { x: 0, y: 0, top: 0, left: 0, width, height: 28, right: width, bottom: 28, toJSON: () => ({}) } as DOMRect;
    });
    const restore = await iconsAsPictures(slide);
    expect(slide.querySelector("svg")).not.toBeNull();
    expect(slide.querySelector("img")).toBeNull();
    restore();
    expect(slide.querySelectorAll("svg")).toHaveLength(1);
  });
});
