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

vi.mock("./pdf_loader", () => ({
  preloadPdf: () => undefined,
  openPdf: (bytes: Uint8Array) =>
    new Promise((resolve) => {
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
    }),
}));

const { PdfPreviewPane, zoomIn, zoomOut } = await import("./pdf_preview_pane");

let bridge: FakeBridge;
const flush = () => act(() => new Promise<void>((ok) => setTimeout(ok, 0)));

beforeEach(() => {
  pending.clear();
  docs.length = 0;
  bridge = new FakeBridge();
  // The "bytes" of each file are its path, so the fake renderer knows which document it opened.
  bridge.answer = (cmd, payload) =>
    cmd === "read_pdf_bytes"
      ? Promise.resolve(Array.from(new TextEncoder().encode((payload as { args: { path: string } }).args.path)))
      : Promise.resolve(null);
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
