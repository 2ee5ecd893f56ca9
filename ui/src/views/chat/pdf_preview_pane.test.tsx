// @vitest-environment jsdom
// The preview pane with the PDF renderer stood in for: a superseded document is released and never
// shown, the cited page is rendered and clamped, zoom stops at its limits.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { ToastProvider } from "../../components/toast";
import { FakeBridge } from "../../testing/fake_bridge";

interface FakeDoc {
  name: string;
  numPages: number;
  destroyed: boolean;
  rendered: number[];
  getPage(n: number): Promise<unknown>;
  destroy(): Promise<void>;
}

const pending = new Map<string, (doc: FakeDoc) => void>();
const docs: FakeDoc[] = [];

// Opens a fake document named by its bytes; it resolves when the test releases it.
function openFake(bytes: Uint8Array): Promise<FakeDoc> {
  return new Promise((resolve) => {
    const name = new TextDecoder().decode(bytes);
    const doc: FakeDoc = {
      name,
      numPages: 3,
      destroyed: false,
      rendered: [],
      getPage: (n: number) =>
        Promise.resolve({
          getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 140 * scale }),
          render: () => {
            doc.rendered.push(n);
            return { promise: Promise.resolve(), cancel: () => undefined };
          },
        }),
      destroy: () => {
        doc.destroyed = true;
        return Promise.resolve();
      },
    };
    docs.push(doc);
    pending.set(name, () => resolve(doc));
  });
}

vi.mock("./pdf_loader", () => ({
  preloadPdf: () => undefined,
  openPdf: (bytes: Uint8Array) => openFake(bytes),
  // The range reader is asked for the whole (fake) file at once.
  openPdfRanges: async (length: number, read: (begin: number, end: number) => Promise<Uint8Array>) =>
    openFake(await read(0, length)),
}));

const { DEFAULT_SCALE, MAX_SCALE, MIN_SCALE, PdfPreviewPane, WHOLE_PDF_MAX_BYTES, fitWidthScale, zoomIn, zoomOut } =
  await import("./pdf_preview_pane");

let bridge: FakeBridge;
const flush = () => act(() => new Promise<void>((ok) => setTimeout(ok, 0)));

beforeEach(() => {
  pending.clear();
  docs.length = 0;
  bridge = new FakeBridge();
  // The "bytes" of each file are its path, so the fake renderer knows which document it opened; a file
  // named big*.pdf says it is larger than a whole read takes.
  bridge.answer = (cmd, payload) => {
    const args = (payload as { args: { path: string; offset?: number; length?: number } }).args;
    const bytes = new TextEncoder().encode(args.path);
    if (cmd === "read_pdf_size")
      return Promise.resolve(args.path.includes("/big") ? WHOLE_PDF_MAX_BYTES + 1 : bytes.length);
    if (cmd === "read_pdf_bytes") return Promise.resolve(Array.from(bytes));
    if (cmd === "read_pdf_range")
      return Promise.resolve(Array.from(bytes.subarray(args.offset, (args.offset ?? 0) + (args.length ?? 0))));
    return Promise.resolve(null);
  };
  setBridgeForTests(bridge);
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
});

describe("PdfPreviewPane", () => {
  it("shows only the second document when a second citation opens while the first loads", async () => {
    const view = render(<PdfPreviewPane path="/a.pdf" initialPage={2} onClose={() => undefined} />, {
      wrapper: ToastProvider,
    });
    await flush();
    view.rerender(<PdfPreviewPane path="/b.pdf" initialPage={9} onClose={() => undefined} />);
    await flush();
    await act(async () => pending.get("/a.pdf")!(docs[0]));
    await act(async () => pending.get("/b.pdf")!(docs[1]));
    await flush();
    const [a, b] = docs;
    expect(a.destroyed).toBe(true);
    expect(a.rendered).toEqual([]);
    // Page 9 of a three-page document is clamped to the last page.
    expect(screen.getByTestId("pdf-status").textContent).toBe("Page 3 of 3");
    expect(b.rendered).toEqual([3]);
    expect((screen.getByRole("button", { name: "Next page" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Previous page" }));
    await flush();
    expect(b.rendered).toEqual([3, 2]);
    view.unmount();
    expect(b.destroyed).toBe(true);
  });

  it.each([
    { path: "/small.pdf", reads: ["read_pdf_size", "read_pdf_bytes"], why: "reads a small file whole" },
    { path: "/big.pdf", reads: ["read_pdf_size", "read_pdf_range"], why: "reads a large file by ranges" },
  ])("$why", async ({ path, reads }) => {
    render(<PdfPreviewPane path={path} initialPage={1} onClose={() => undefined} />, { wrapper: ToastProvider });
    await flush();
    await act(async () => pending.get(path)!(docs[0]));
    await flush();
    expect(screen.getByTestId("pdf-status").textContent).toBe("Page 1 of 3");
    expect(bridge.invocations.map((i) => i.cmd)).toEqual(reads);
    if (path === "/big.pdf") {
      expect(bridge.invocations[1].payload).toEqual({
        args: { path, offset: 0, length: WHOLE_PDF_MAX_BYTES + 1 },
      });
    }
  });

  it("opens the page fitted to the pane's width, and zoom steps from there", async () => {
    // jsdom lays nothing out: the scrolling body is given a width (no padding applies without the CSS).
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(182);
    try {
      render(<PdfPreviewPane path="/a.pdf" initialPage={1} onClose={() => undefined} />, { wrapper: ToastProvider });
      await flush();
      await act(async () => pending.get("/a.pdf")!(docs[0]));
      await flush();
      // 182 px less the card's border leave 180 px for a page 100 px wide at scale 1.
      const canvas = screen.getByTestId("pdf-canvas") as HTMLCanvasElement;
      expect(canvas.style.width).toBe("180px");
      fireEvent.click(screen.getByRole("button", { name: "Zoom out" }));
      await flush();
      expect((screen.getByTestId("pdf-canvas") as HTMLCanvasElement).style.width).toBe("155px");
    } finally {
      width.mockRestore();
    }
  });

  it("fits the page once the pane gets its width, and follows it until the user zooms", async () => {
    // The pane has no width when the document opens (not laid out yet); the observer reports it later.
    let room = 0;
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => room);
    const observers: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly report: () => void) {}
        observe() {
          observers.push(this.report);
        }
        disconnect() {
          observers.splice(observers.indexOf(this.report), 1);
        }
      },
    );
    const resize = async (px: number) => {
      room = px;
      await act(async () => observers.forEach((report) => report()));
      await flush();
      return (screen.getByTestId("pdf-canvas") as HTMLCanvasElement).style.width;
    };
    try {
      render(<PdfPreviewPane path="/a.pdf" initialPage={1} onClose={() => undefined} />, { wrapper: ToastProvider });
      await flush();
      await act(async () => pending.get("/a.pdf")!(docs[0]));
      await flush();
      expect((screen.getByTestId("pdf-canvas") as HTMLCanvasElement).style.width).toBe(`${100 * DEFAULT_SCALE}px`);
      expect(await resize(182)).toBe("180px");
      expect(await resize(0)).toBe("180px");
      expect(await resize(122)).toBe("120px");
      fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
      await flush();
      expect(observers).toHaveLength(0);
      expect((screen.getByTestId("pdf-canvas") as HTMLCanvasElement).style.width).toBe("145px");
    } finally {
      width.mockRestore();
      vi.unstubAllGlobals();
    }
  });

  it("shows a read failure with the back end's message, and says so when opening it externally fails", async () => {
    bridge.answer = (cmd) =>
      Promise.reject(
        cmd === "open_source"
          ? { kind: "other", message: "open failed: no application for text/plain" }
          : { kind: "invalid_path", message: "invalid path: not a PDF: /x.txt" },
      );
    render(<PdfPreviewPane path="/x.txt" onClose={() => undefined} />, { wrapper: ToastProvider });
    expect((await screen.findByTestId("pdf-error")).textContent).toBe("invalid path: not a PDF: /x.txt");
    fireEvent.click(screen.getByRole("button", { name: /Open externally/ }));
    expect(await screen.findByText("Couldn't open x.txt")).toBeTruthy();
    expect(screen.getByText("open failed: no application for text/plain")).toBeTruthy();
  });
});

describe("fitWidthScale", () => {
  it.each([
    { page: 612, room: 500, scale: 0.81, why: "rounded down, so the page never passes the room" },
    { page: 100, room: 180, scale: 1.8, why: "an exact fit" },
    { page: 612, room: 100, scale: MIN_SCALE, why: "a narrow pane keeps the smallest zoom" },
    { page: 100, room: 900, scale: MAX_SCALE, why: "a wide pane keeps the largest zoom" },
    { page: 612, room: 0, scale: DEFAULT_SCALE, why: "a pane not laid out" },
    { page: 0, room: 500, scale: DEFAULT_SCALE, why: "a page without width" },
  ])("$why", ({ page, room, scale }) => {
    expect(fitWidthScale(page, room)).toBe(scale);
  });
});

describe("zoom steps", () => {
  it("reach 0.5 after three steps out and 2.5 after five steps in from 1.25, then stay", () => {
    let s = 1.25;
    for (let i = 0; i < 3; i++) s = zoomOut(s);
    expect(s).toBe(0.5);
    expect(zoomOut(s)).toBe(0.5);
    s = 1.25;
    for (let i = 0; i < 5; i++) s = zoomIn(s);
    expect(s).toBe(2.5);
    expect(zoomIn(s)).toBe(2.5);
  });
});
