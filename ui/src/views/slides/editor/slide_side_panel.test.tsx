// @vitest-environment jsdom
// The inspector: its tabs, the background editor's kind switch, and the History tab's loading and restore.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../../api/bridge";
import type { Background, DeckVersion, Slide } from "../../../api/types";
import { ToastProvider } from "../../../components/toast";
import { resetSlidesStoreForTests, useSlidesStore } from "../../../stores/slides";
import { FakeBridge } from "../../../testing/fake_bridge";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { useStoreNotifier } from "../../chat/use_store_notifier";
import { SlideInspector, type SlideInspectorProps } from "./slide_side_panel";

const PICTURE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const versions: DeckVersion[] = [{ version: 1_700_000_000_000, title: "Before the edit", slide_count: 4 } as DeckVersion];
let bridge: FakeBridge;
let history: () => Promise<unknown>;

beforeEach(() => {
  resetSlidesStoreForTests();
  bridge = new FakeBridge();
  history = async () => versions;
  bridge.answer = async (cmd) => {
    if (cmd === "slides_history_list") return history();
    if (cmd === "slides_history_restore") return deck([slide("s1", "Restored")]);
    if (cmd === "slides_get") return deck([slide("s1", "Restored")]);
    return null;
  };
  setBridgeForTests(bridge);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setBridgeForTests(null);
});

function Notified(props: SlideInspectorProps) {
  useStoreNotifier();
  return <SlideInspector {...props} />;
}

/** Mounts the inspector on one slide; each slide patch is applied to that slide and recorded. */
function mount(current: Slide) {
  const patched: Slide[] = [];
  const props: SlideInspectorProps = {
    deck: deck([current]),
    themes: [TEST_THEME],
    slide: current,
    workspaceId: "w1",
    historyRefresh: 0,
    onPatchDeck: () => undefined,
    onPatchSlide: (_id, edit) => {
      const copy = structuredClone(current);
      edit(copy);
      patched.push(copy);
    },
    onAddBlock: () => undefined,
    onChangeLayout: () => undefined,
    onRegenerate: async () => undefined,
    onCacheSvg: () => undefined,
  };
  render(
    <ToastProvider>
      <Notified {...props} />
    </ToastProvider>,
  );
  return patched;
}

/** The tabs primitive selects on a press of the primary button. */
const openTab = (title: string) => fireEvent.mouseDown(screen.getByTitle(title), { button: 0 });
const calls = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd);

describe("tabs", () => {
  it("opens on Design; the arrow keys move along the tabs, wrapping, and select them", async () => {
    mount(slide("s1", "One"));
    expect(screen.getByText("Aspect ratio")).toBeTruthy();
    const selected = (title: string) => expect(screen.getByTitle(title).getAttribute("aria-selected")).toBe("true");
    act(() => screen.getByTitle("Design").focus());
    fireEvent.keyDown(screen.getByTitle("Design"), { key: "ArrowRight" });
    await waitFor(() => selected("Content"));
    expect(screen.getByText("Add block")).toBeTruthy();
    fireEvent.keyDown(screen.getByTitle("Content"), { key: "ArrowLeft" });
    await waitFor(() => selected("Design"));
    fireEvent.keyDown(screen.getByTitle("Design"), { key: "ArrowLeft" });
    await waitFor(() => selected("History"));
  });
});

describe("background kind", () => {
  it.each<[string, Background | null, string, Background]>([
    ["gradient on a slide without a background", null, "gradient", { kind: "gradient", value: "", overlay_alpha: 0 }],
    ["solid on an empty value", { kind: "gradient", value: "", overlay_alpha: 0.3 }, "solid", { kind: "solid", value: "#0f172a", overlay_alpha: 0.3 }],
    ["image to gradient keeps value and alpha", { kind: "image", value: "https://x/y.png", overlay_alpha: 0.45 }, "gradient", { kind: "gradient", value: "https://x/y.png", overlay_alpha: 0.45 }],
    ["gradient to pattern keeps the alpha", { kind: "gradient", value: "linear-gradient(red, blue)", overlay_alpha: 0.6 }, "pattern", { kind: "pattern", value: "linear-gradient(red, blue)", overlay_alpha: 0.6 }],
    // An image takes only an uploaded picture, and a picture goes to no other kind.
    ["solid to image starts without a picture", { kind: "solid", value: "#123456", overlay_alpha: 0 }, "image", { kind: "image", value: "", overlay_alpha: 0 }],
    ["an uploaded image to solid starts dark", { kind: "image", value: PICTURE, overlay_alpha: 0.2 }, "solid", { kind: "solid", value: "#0f172a", overlay_alpha: 0.2 }],
    ["an uploaded image to gradient starts empty", { kind: "image", value: PICTURE, overlay_alpha: 0 }, "gradient", { kind: "gradient", value: "", overlay_alpha: 0 }],
    ["image again keeps its picture", { kind: "image", value: PICTURE, overlay_alpha: 0.5 }, "image", { kind: "image", value: PICTURE, overlay_alpha: 0.5 }],
  ])("%s", (_n, background, kind, want) => {
    const patched = mount(slide("s1", "One", { background }));
    fireEvent.click(screen.getByText(kind));
    expect(patched.map((s) => s.background)).toEqual([want]);
  });
});

describe("background image", () => {
  const image = (value: string): Slide => slide("s1", "One", { background: { kind: "image", value, overlay_alpha: 0.3 } });

  it.each<[string, string, { preview: boolean; unshown: boolean; button: string }]>([
    ["no picture yet", "", { preview: false, unshown: false, button: "Upload image" }],
    ["an uploaded picture", PICTURE, { preview: true, unshown: false, button: "Replace image" }],
    ["a web address", "https://images.example.com/photo.jpg", { preview: false, unshown: true, button: "Upload image" }],
    ["a workspace path", "/docs/harbour.png", { preview: false, unshown: true, button: "Upload image" }],
  ])("is upload only, with the plain note: %s", (_n, value, want) => {
    mount(image(value));
    expect(screen.queryByLabelText("Background value")).toBeNull();
    expect(screen.queryByPlaceholderText(/https?:/)).toBeNull();
    expect(screen.getByTestId("background-upload-only").textContent).toBe("Only uploaded images are supported; web addresses can't be shown.");
    expect(screen.getByText(want.button)).toBeTruthy();
    expect(screen.queryByTestId("background-preview") !== null).toBe(want.preview);
    expect(screen.queryByTestId("background-unshown") !== null).toBe(want.unshown);
  });

  it("an upload becomes the background as a data address; a file over the cap is refused", async () => {
    const patched = mount(image("https://images.example.com/photo.jpg"));
    const input = screen.getByLabelText("Background image file") as HTMLInputElement;
    const png = new File([Uint8Array.from(atob(PICTURE.split(",")[1]), (c) => c.charCodeAt(0))], "dot.png", { type: "image/png" });
    await act(async () => void fireEvent.change(input, { target: { files: [png] } }));
    await waitFor(() => expect(patched).toHaveLength(1));
    expect(patched[0].background).toEqual({ kind: "image", value: PICTURE, overlay_alpha: 0.3 });
    const big = new File([new Uint8Array(4 * 1024 * 1024 + 1)], "huge.png", { type: "image/png" });
    await act(async () => void fireEvent.change(input, { target: { files: [big] } }));
    expect((await screen.findByRole("alert")).textContent).toBe("huge.png exceeds the 4 MB cap. Use a smaller image.");
    expect(patched).toHaveLength(1);
  });
});

describe("History tab", () => {
  beforeEach(() => useSlidesStore.getState().setActive(deck([slide("s1", "One")])));

  it("restores only after yes, then reloads the deck", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    mount(slide("s1", "One"));
    openTab("History");
    await screen.findByText("Before the edit");
    await act(async () => void fireEvent.click(screen.getByText("Restore")));
    expect(confirm).toHaveBeenCalledWith('Restore "Before the edit" (4 slides)? The current version will be saved as a snapshot first.');
    expect(calls("slides_history_restore")).toEqual([]);
    await act(async () => void fireEvent.click(screen.getByText("Restore")));
    expect(calls("slides_history_restore").map((c) => c.payload)).toEqual([
      { args: { workspace_id: "w1", id: "d1", version: 1_700_000_000_000 } },
    ]);
    expect(calls("slides_get")).toHaveLength(1);
    expect((useSlidesStore.getState().active!.deck.slides[0].blocks[0] as { text: string }).text).toBe("Restored");
    expect(await screen.findByText("Snapshot restored")).toBeTruthy();
  });

  it("a failed load says so and loads again on Try again", async () => {
    history = () => Promise.reject({ kind: "io", message: "disk gone" });
    mount(slide("s1", "One"));
    openTab("History");
    expect(await screen.findByText("History could not be loaded.")).toBeTruthy();
    expect(screen.queryByText(/Loading history/)).toBeNull();
    expect(screen.getByText("disk gone")).toBeTruthy();
    history = async () => versions;
    await act(async () => void fireEvent.click(screen.getByText("Try again")));
    expect(await screen.findByText("Before the edit")).toBeTruthy();
  });
});
