// A slide's inline SVG icons as pictures before it is captured. The capturer copies every computed style
// of each SVG element it meets into its copy of the slide (hundreds of properties an element; a slide of
// three trend icons spent a quarter of a second there) and then draws the SVG as a picture anyway. So each
// icon is made that picture here, with only the properties that draw it, and put in its place at the box
// it was laid out in.

/** The computed properties that decide how an icon's shapes are drawn. */
const DRAWING_PROPERTIES = [
  "color",
  "fill",
  "fill-opacity",
  "fill-rule",
  "stroke",
  "stroke-width",
  "stroke-linecap",
  "stroke-linejoin",
  "stroke-miterlimit",
  "stroke-dasharray",
  "stroke-dashoffset",
  "stroke-opacity",
  "opacity",
  "visibility",
  "display",
  "transform",
  "shape-rendering",
  "paint-order",
  "vector-effect",
];

/** An icon's SVG with the drawing properties of each of its elements written on it, at `width` × `height`. */
export function standaloneIcon(svg: SVGSVGElement, width: number, height: number): SVGSVGElement {
  const view = svg.ownerDocument.defaultView;
  const copy = svg.cloneNode(true) as SVGSVGElement;
  const originals = [svg, ...Array.from(svg.querySelectorAll("*"))];
  const copies = [copy, ...Array.from(copy.querySelectorAll("*"))];
  originals.forEach((original, i) => {
    const target = copies[i] as SVGElement;
    const computed = view?.getComputedStyle(original);
    if (!computed || !target.style) return;
    for (const property of DRAWING_PROPERTIES) {
      const value = computed.getPropertyValue(property);
      if (value) target.style.setProperty(property, value);
    }
  });
  copy.setAttribute("width", `${width}px`);
  copy.setAttribute("height", `${height}px`);
  if (!copy.getAttribute("xmlns")) copy.setAttribute("xmlns", "http://www.w3.org/2000/svg");
  return copy;
}

/** The layout properties an icon's picture takes over from the icon, so it sits where the icon sat. */
const PLACEMENT_PROPERTIES = ["display", "vertical-align", "align-self", "margin-top", "margin-right", "margin-bottom", "margin-left", "order"];

/**
 * Swaps each inline SVG icon of `slide` (not a diagram, not an SVG inside another, none with HTML inside)
 * for its picture at the size it is laid out at, and waits for the pictures to be decoded. A picture
 * that would not sit exactly where its icon sat is swapped back. The icons are the slide renderer's own
 * elements: the returned call puts them back once the capturer has made its copy.
 */
export async function iconsAsPictures(slide: HTMLElement): Promise<() => void> {
  const view = slide.ownerDocument.defaultView;
  if (!view) return () => undefined;
  const icons = Array.from(slide.querySelectorAll<SVGSVGElement>("svg")).filter(
    (svg) => !svg.closest('[data-block="diagram"]') && !svg.parentElement?.closest("svg") && !svg.querySelector("foreignObject"),
  );
  const swaps: { svg: SVGSVGElement; img: HTMLImageElement; box: DOMRect }[] = [];
  for (const svg of icons) {
    const box = svg.getBoundingClientRect();
    if (!box.width || !box.height) continue;
    const computed = view.getComputedStyle(svg);
    const img = slide.ownerDocument.createElement("img");
    img.alt = "";
    const source = new XMLSerializer().serializeToString(standaloneIcon(svg, box.width, box.height));
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(source)}`;
    for (const property of PLACEMENT_PROPERTIES) img.style.setProperty(property, computed.getPropertyValue(property));
    Object.assign(img.style, { flex: "none", boxSizing: "border-box", width: `${box.width}px`, height: `${box.height}px`, maxWidth: "none", minWidth: "0", minHeight: "0" });
    swaps.push({ svg, img, box });
  }
  for (const { svg, img } of swaps) svg.replaceWith(img);
  for (const { svg, img, box } of swaps) {
    const now = img.getBoundingClientRect();
    if (now.x !== box.x || now.y !== box.y || now.width !== box.width || now.height !== box.height) img.replaceWith(svg);
  }
  await Promise.all(swaps.map(({ img }) => (img.isConnected ? img.decode?.().catch(() => undefined) : undefined)));
  return () => {
    for (const { svg, img } of swaps) if (img.isConnected) img.replaceWith(svg);
  };
}
