// @vitest-environment jsdom
// The generator form's options, the Slides view's progress and deck list, and the presenter's keys,
// blank screens and clock.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { SlideDeckSummary, Workspace } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { useSettingsStore } from "../../stores/settings";
import { installSlidesSubscriptions, resetSlidesStoreForTests, useSlidesStore } from "../../stores/slides";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { deck, slide, TEST_THEME } from "../../testing/slide_fixtures";
import { FALLBACK_SLIDE_DEFAULTS } from "../settings/slides_card";
import { formToOptions, initialForm } from "./generator_options";
import { formatElapsed, PresenterView } from "./presenter_view";
import { SlidesView } from "./slides_view";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setBridgeForTests(null);
  localStorage.clear();
});

describe("generator options", () => {
  it.each<[string, Partial<ReturnType<typeof initialForm>>, Record<string, unknown>]>([
    ["auto count sends null whatever the default", { count: 20 }, { target_slides: null }],
    ["manual count is clamped to 5..30", { countMode: "manual", count: 40 }, { target_slides: 30 }],
    ["empty custom tone falls back", { tonePreset: "custom", customTone: "  " }, { tone: "professional, confident, and clear" }],
    ["custom tone is trimmed", { tonePreset: "custom", customTone: "  dry wit " }, { tone: "dry wit" }],
    ["preset tone sends its sentence", { tonePreset: "academic" }, { tone: "restrained, citation-led, careful with claims, prefers passive voice for findings" }],
    ["blank audience sends the default", { audience: "   " }, { audience: "general audience" }],
    ["focus is trimmed", { focus: "  methods \n" }, { focus: "methods" }],
  ])("%s", (_, change, want) => {
    const form = { ...initialForm({ default_slide_count: 20 }), ...change };
    expect(formToOptions(form)).toMatchObject(want);
  });

  // Three audience defaults, each where it is specified: the settings' own default "general" (also the
  // settings screen's fallback), the form's fall-back "general audience" when the settings lack the field,
  // and "general audience" again for a blank audience on submit (the generation options' default).
  it.each<[string, Parameters<typeof initialForm>[0], string, string]>([
    ["the settings' default", { default_audience: FALLBACK_SLIDE_DEFAULTS.default_audience }, "general", "general"],
    ["settings without the field", { default_slide_count: 12 }, "general audience", "general audience"],
    ["no settings loaded", undefined, "general audience", "general audience"],
    ["a cleared settings field", { default_audience: "" }, "", "general audience"],
    ["the user's own default", { default_audience: " training cohort " }, " training cohort ", "training cohort"],
  ])("audience from %s", (_n, settings, shown, sent) => {
    const form = initialForm(settings);
    expect(form.audience).toBe(shown);
    expect(formToOptions(form).audience).toBe(sent);
  });

  it("sends the fields in order", () => {
    expect(Object.keys(formToOptions(initialForm(undefined)))).toEqual([
      "focus", "target_slides", "tone", "audience", "language", "theme_id", "aspect_ratio", "density",
      "include_diagrams", "include_image_suggestions",
    ]);
  });
});

const workspace: Workspace = {
  id: "w1",
  name: "Research",
  sources: [{ kind: "folder", path: "/home/me/papers" }],
  data_dir: "/d",
  retrieval_mode: "embeddings",
  embedding_provider: "openai",
  embedding_model: "m",
  embedding_dim: 3,
  created_at: 1,
};
const summary = (id: string, theme_id = "test-light"): SlideDeckSummary => ({
  id,
  workspace_id: "w1",
  title: `Deck ${id}`,
  description: "About things",
  theme_id,
  slide_count: 3,
  draft: id === "b",
  created_at: 1,
  updated_at: 0,
});

describe("SlidesView", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    resetSlidesStoreForTests();
    bridge = new FakeBridge();
    bridge.answer = async (cmd) => {
      if (cmd === "slides_list_themes") return [TEST_THEME];
      if (cmd === "slides_list") return [summary("a"), summary("b", "gone")];
      if (cmd === "slides_generate") return { request_id: "r1", deck_id: "d-new" };
      if (cmd === "slides_get") return deck([slide("s1", "First")], { id: "d-new" });
      return null;
    };
    setBridgeForTests(bridge);
    await installSlidesSubscriptions();
    useWorkspacesStore.setState({ workspaces: [workspace], activeId: "w1" });
    useSettingsStore.setState({ loaded: true, settings: { active_chat_provider: "ollama", slides: { default_slide_count: 20 } }, keysPresent: {} });
  });

  const mount = () =>
    render(
      <ToastProvider>
        <MemoryRouter initialEntries={["/slides"]}>
          <Routes>
            <Route path="/slides" element={<SlidesView />} />
            <Route path="/slides/:id" element={<div>editor of deck</div>} />
          </Routes>
        </MemoryRouter>
      </ToastProvider>,
    );

  it("lists decks with swatches only for known themes, a Draft badge and the episodes' age rule", async () => {
    localStorage.setItem("slides_onboarded", "yes");
    // 90 minutes is "2h ago" by the episodes' rule (rounded), not "1h ago" (cut).
    const listed = [{ ...summary("a"), updated_at: Date.now() - 90 * 60_000 }, summary("b", "gone")];
    bridge.answer = async (cmd) => (cmd === "slides_list" ? listed : cmd === "slides_list_themes" ? [TEST_THEME] : null);
    mount();
    await screen.findByText("Deck a");
    expect(document.querySelector('[data-deck="a"]')!.textContent).toContain("3 slides · 2h ago");
    expect(screen.getByText("2 decks")).toBeTruthy();
    expect(document.querySelector('[data-deck="a"] [data-swatch]')).not.toBeNull();
    expect(document.querySelector('[data-deck="b"] [data-swatch]')).toBeNull();
    expect(screen.getByText("Draft")).toBeTruthy();
    expect(screen.queryByText("Build a slide deck from your documents")).toBeNull();
  });

  it("generates with the form, shows phases and the outline line, and opens the deck on completion", async () => {
    mount();
    await screen.findByText("Build a slide deck from your documents");
    fireEvent.click(screen.getByText("Set manually"));
    expect(screen.getByTestId("slide-count-value").textContent).toBe("20");
    fireEvent.click(screen.getByText("Auto"));
    await act(async () => void fireEvent.click(screen.getByText("Generate deck")));
    const sent = bridge.invocations.find((i) => i.cmd === "slides_generate")!.payload as { args: { options: Record<string, unknown> } };
    expect(sent.args.options.target_slides).toBeNull();
    expect(screen.getByText("Starting…")).toBeTruthy();
    act(() => {
      bridge.emit("slides:progress", { request_id: "r1", phase: "content", message: "Writing slide content…" });
      bridge.emit("slides:outline_locked", { request_id: "r1", deck_id: "d-new", titles: ["1", "2", "3", "4", "5", "6", "7"] });
    });
    expect(screen.getByText("Outline locked: 7 slides")).toBeTruthy();
    expect(screen.getByText("Writing slides")).toBeTruthy();
    const filled = [...document.querySelectorAll("[data-segment]")].map((e) => e.getAttribute("data-filled"));
    expect(filled).toEqual(["1", "1", "1", "0", "0"]);
    act(() => bridge.emit("slides:complete", { request_id: "r1", deck: summary("d-new") }));
    expect(await screen.findByText("editor of deck")).toBeTruthy();
  });

  it("a double click on Generate deck starts one generation", async () => {
    let answer!: (v: unknown) => void;
    bridge.answer = (cmd) => {
      if (cmd === "slides_generate") return new Promise((ok) => (answer = ok));
      return Promise.resolve(cmd === "slides_list_themes" ? [TEST_THEME] : []);
    };
    mount();
    const button = await screen.findByText("Generate deck");
    await act(async () => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await act(async () => answer({ request_id: "r1", deck_id: "d-new" }));
    expect(bridge.invocations.filter((i) => i.cmd === "slides_generate")).toHaveLength(1);
    expect(screen.getByText("Starting…")).toBeTruthy();
  });

  it("deletes a deck only after yes", async () => {
    localStorage.setItem("slides_onboarded", "1");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    mount();
    await screen.findByText("Deck a");
    await act(async () => void fireEvent.click(screen.getAllByLabelText("Delete deck")[0]));
    expect(bridge.invocations.some((i) => i.cmd === "slides_delete")).toBe(false);
    await act(async () => void fireEvent.click(screen.getAllByLabelText("Delete deck")[0]));
    expect(confirm).toHaveBeenLastCalledWith('Delete "Deck a"? This can\'t be undone.');
    expect(useSlidesStore.getState().byWorkspace.w1.map((d) => d.id)).toEqual(["b"]);
  });
});

describe("PresenterView", () => {
  const threeSlides = deck([
    slide("p1", "One", { speaker_notes: "line one\nline **two**" }),
    slide("p2", "Two"),
    slide("p3", "Three"),
  ]);
  const key = (k: string) => act(() => void fireEvent.keyDown(window, { key: k }));
  const current = () => document.querySelector("[data-testid=presenter] .slide-canvas")?.getAttribute("data-slide-id");

  it("clamps the start, moves with the keys and stays at the ends", () => {
    render(<PresenterView deck={threeSlides} theme={TEST_THEME} startIndex={9} onClose={() => undefined} />);
    expect(current()).toBe("p3");
    key("ArrowRight");
    key(" ");
    expect(current()).toBe("p3");
    expect((screen.getByLabelText("Next slide") as HTMLButtonElement).disabled).toBe(true);
    key("Home");
    key("ArrowLeft");
    expect(current()).toBe("p1");
    key("PageDown");
    expect(current()).toBe("p2");
    key("End");
    expect(current()).toBe("p3");
    cleanup();
    render(<PresenterView deck={threeSlides} theme={TEST_THEME} startIndex={-1} onClose={() => undefined} />);
    expect(current()).toBe("p1");
  });

  it("B then W gives white, W again the slide; Escape closes; notes keep line breaks; End of deck at the last", () => {
    const close = vi.fn();
    render(<PresenterView deck={threeSlides} theme={TEST_THEME} onClose={close} />);
    key("b");
    expect(document.querySelector("[data-blank]")!.getAttribute("data-blank")).toBe("black");
    key("W");
    expect(document.querySelector("[data-blank]")!.getAttribute("data-blank")).toBe("white");
    key("w");
    expect(document.querySelector("[data-blank]")).toBeNull();
    key("n");
    expect(screen.getByTestId("speaker-notes").textContent).toBe("line one\nline **two**");
    key("p");
    expect(screen.getByTestId("laser-pointer")).toBeTruthy();
    key("End");
    expect(screen.getByText("End of deck")).toBeTruthy();
    key("Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });

  type Press = string | { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean; shiftKey?: boolean };
  // What the stage shows (a slide's id, or the colour of a blank screen) and whether the pointer is on.
  it.each<[string, number, Press[], { shown: string; pointer: boolean }]>([
    ["PageUp goes back one slide", 2, ["PageUp"], { shown: "p2", pointer: false }],
    ["PageDown and Space go on", 0, ["PageDown", " "], { shown: "p3", pointer: false }],
    ["B on a white screen turns it black", 0, ["w", "b"], { shown: "black", pointer: false }],
    ["W on a black screen turns it white", 0, ["b", "W"], { shown: "white", pointer: false }],
    ["B twice shows the slide again", 1, ["b", "B"], { shown: "p2", pointer: false }],
    ["Shift+B is B", 0, [{ key: "B", shiftKey: true }], { shown: "black", pointer: false }],
    ["Ctrl+P leaves the pointer off", 0, [{ key: "p", ctrlKey: true }], { shown: "p1", pointer: false }],
    ["Alt+B and Cmd+W leave the slide shown", 0, [{ key: "b", altKey: true }, { key: "w", metaKey: true }], { shown: "p1", pointer: false }],
    ["Ctrl+ArrowRight stays", 0, [{ key: "ArrowRight", ctrlKey: true }], { shown: "p1", pointer: false }],
    ["P shows the pointer", 0, ["P"], { shown: "p1", pointer: true }],
  ])("keys: %s", (_n, start, presses, want) => {
    render(<PresenterView deck={threeSlides} theme={TEST_THEME} startIndex={start} onClose={() => undefined} />);
    for (const press of presses) act(() => void fireEvent.keyDown(window, typeof press === "string" ? { key: press } : press));
    const blank = document.querySelector("[data-blank]")?.getAttribute("data-blank");
    expect({ shown: blank ?? current(), pointer: screen.queryByTestId("laser-pointer") !== null }).toEqual(want);
  });

  describe("full screen", () => {
    let fullScreen: Element | null = null;
    const change = () => act(() => void document.dispatchEvent(new Event("fullscreenchange")));
    beforeEach(() => {
      fullScreen = null;
      Object.defineProperty(document, "fullscreenEnabled", { configurable: true, get: () => true });
      Object.defineProperty(document, "fullscreenElement", { configurable: true, get: () => fullScreen });
      HTMLElement.prototype.requestFullscreen = vi.fn(function (this: HTMLElement) {
        fullScreen = this;
        queueMicrotask(() => document.dispatchEvent(new Event("fullscreenchange")));
        return Promise.resolve();
      });
      document.exitFullscreen = vi.fn(() => {
        fullScreen = null;
        document.dispatchEvent(new Event("fullscreenchange"));
        return Promise.resolve();
      });
    });
    afterEach(() => {
      delete (document as { fullscreenEnabled?: boolean }).fullscreenEnabled;
      delete (document as { fullscreenElement?: Element | null }).fullscreenElement;
    });

    it("leaving full screen (the web view's own Escape) closes the presenter once", async () => {
      const close = vi.fn();
      const view = render(<PresenterView deck={threeSlides} theme={TEST_THEME} onClose={close} />);
      await act(async () => undefined);
      expect(fullScreen).toBe(screen.getByTestId("presenter"));
      // The web view leaves full screen and keeps the key: the page sees only the change.
      fullScreen = null;
      change();
      expect(close).toHaveBeenCalledTimes(1);
      view.unmount();
      expect(close).toHaveBeenCalledTimes(1);
    });

    it("closing from the presenter leaves full screen without a second close; a change before entering does nothing", async () => {
      const close = vi.fn();
      const view = render(<PresenterView deck={threeSlides} theme={TEST_THEME} onClose={close} />);
      change(); // not full screen yet
      expect(close).not.toHaveBeenCalled();
      await act(async () => undefined);
      fireEvent.click(screen.getByTitle("Exit (Esc)"));
      expect(close).toHaveBeenCalledTimes(1);
      view.unmount();
      expect(document.exitFullscreen).toHaveBeenCalledTimes(1);
      expect(fullScreen).toBeNull();
      expect(close).toHaveBeenCalledTimes(1);
    });
  });

  it("clock: 90 s, paused a minute, 30 s more shows 00:02:00; T resets", () => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    render(<PresenterView deck={threeSlides} theme={TEST_THEME} onClose={() => undefined} />);
    const clock = () => screen.getByTestId("presenter-clock").textContent;
    act(() => void vi.advanceTimersByTime(90_000));
    fireEvent.click(screen.getByTitle("Pause"));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(clock()).toBe("00:01:30");
    fireEvent.click(screen.getByTitle("Resume"));
    act(() => void vi.advanceTimersByTime(30_000));
    expect(clock()).toBe("00:02:00");
    key("t");
    expect(clock()).toBe("00:00:00");
    act(() => void vi.advanceTimersByTime(1_000));
    expect(clock()).toBe("00:00:01");
    expect(formatElapsed(3_725_000)).toBe("01:02:05");
  });
});
