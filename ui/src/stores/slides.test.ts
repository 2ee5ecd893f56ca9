// The slides store: deck lists, the open deck's edits with their undo steps, in-flight jobs, and the
// window-lifetime job event subscriptions, driven through a fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { SlideDeck, SlideDeckSummary } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import { deck, slide } from "../testing/slide_fixtures";
import { setStoreNotifier, type StoreNotice } from "./notify";
import {
  HISTORY_LIMIT,
  installSlidesSubscriptions,
  onDeckGenerated,
  resetSlidesStoreForTests,
  TYPING_BURST_MS,
  useSlidesStore,
} from "./slides";

const st = () => useSlidesStore.getState();
const open = () => st().active!.deck;
const titleOf = (d: SlideDeck, i = 0) => (d.slides[i].blocks[0] as { text: string }).text;
const setTitle = (text: string) => (d: SlideDeck) => {
  (d.slides[0].blocks[0] as { text: string }).text = text;
};
const three = () => deck([slide("a", "A"), slide("b", "B"), slide("c", "C")]);
const summary = (id: string, ws = "w1"): SlideDeckSummary => ({
  id,
  workspace_id: ws,
  title: id,
  description: "",
  theme_id: "minimal-light",
  slide_count: 1,
  draft: false,
  created_at: 1,
  updated_at: 1,
});

beforeEach(() => resetSlidesStoreForTests());
afterEach(() => vi.useRealTimers());

describe("deck lists", () => {
  it("upsert replaces in place or puts a new deck in front; remove drops one", () => {
    st().setList("w1", [summary("a"), summary("b")]);
    st().upsert({ ...summary("b"), title: "B2" });
    st().upsert(summary("c"));
    st().upsert(summary("z", "w2"));
    expect(st().byWorkspace.w1.map((d) => d.title)).toEqual(["c", "a", "B2"]);
    expect(st().byWorkspace.w2.map((d) => d.id)).toEqual(["z"]);
    st().remove("w1", "a");
    expect(st().byWorkspace.w1.map((d) => d.id)).toEqual(["c", "b"]);
  });
});

describe("open deck edits", () => {
  it("setActive selects the first slide, is clean and empties both stacks", () => {
    st().setActive(three());
    st().patchDeck(setTitle("x"));
    st().setActive(three());
    expect(st().active).toMatchObject({ dirty: false, selectedSlideId: "a" });
    expect([st().undoStack.length, st().redoStack.length]).toEqual([0, 0]);
    st().setActive(deck([]));
    expect(st().active!.selectedSlideId).toBeNull();
  });

  it("keeps the 50 newest earlier states; the 51st undo does nothing", () => {
    st().setActive(three());
    for (let i = 1; i <= HISTORY_LIMIT + 1; i++) st().patchDeck(setTitle(`t${i}`));
    expect(st().undoStack).toHaveLength(HISTORY_LIMIT);
    for (let i = 0; i < HISTORY_LIMIT; i++) st().undo();
    expect(titleOf(open())).toBe("t1");
    st().undo();
    expect(titleOf(open())).toBe("t1");
    expect(st().redoStack).toHaveLength(HISTORY_LIMIT);
  });

  it("an edit after an undo empties the redo stack; undo and redo keep the selection", () => {
    st().setActive(three());
    st().patchDeck(setTitle("one"));
    st().selectSlide("c");
    st().undo();
    expect(titleOf(open())).toBe("A");
    expect(st().active).toMatchObject({ dirty: true, selectedSlideId: "c" });
    st().redo();
    expect(titleOf(open())).toBe("one");
    st().undo();
    st().patchDeck(setTitle("two"));
    expect(st().redoStack).toHaveLength(0);
  });

  it("a patch of an unknown slide still counts as an edit", () => {
    st().setActive(three());
    const before = open();
    st().patchSlide("nope", (s) => {
      s.layout = "closing";
    });
    expect(st().undoStack).toEqual([before]);
    expect(st().active!.dirty).toBe(true);
    expect(open().slides).toEqual(before.slides);
    expect(open().updated_at).toBeGreaterThan(1);
  });

  it("replaceBlock puts the block at an existing position only", () => {
    st().setActive(three());
    st().replaceBlock("b", 0, { kind: "subtitle", text: "S" });
    st().replaceBlock("b", 5, { kind: "subtitle", text: "T" });
    expect(open().slides[1].blocks).toEqual([{ kind: "subtitle", text: "S" }]);
    expect(st().undoStack).toHaveLength(2);
  });

  it("replaceBlock copies only the edited slide and block; the other slides and blocks stay shared", () => {
    const two = deck([slide("a", "A"), { ...slide("b", "B"), blocks: [{ kind: "title", text: "B", level: 1 }, { kind: "paragraph", text: "P", emphasis: "normal" }] }]);
    st().setActive(two);
    const block = { kind: "title" as const, text: "B2", level: 1 as const };
    st().replaceBlock("b", 0, block, { typing: "b:0:text" });
    const now = open();
    expect(now.slides[0]).toBe(two.slides[0]);
    expect(now.slides[1]).not.toBe(two.slides[1]);
    expect(now.slides[1].blocks[1]).toBe(two.slides[1].blocks[1]);
    expect(now.slides[1].blocks[0]).toEqual(block);
    expect(now.slides[1].blocks[0]).not.toBe(block);
    // The held state is untouched.
    expect(st().undoStack[0]).toBe(two);
    expect(titleOf(two, 1)).toBe("B");
  });

  it("reorderSlides keeps unnamed slides after the named ones and renumbers the whole deck", () => {
    st().setActive(deck([slide("a", "A"), slide("b", "B"), slide("c", "C"), slide("d", "D")]));
    st().reorderSlides(["c", "x", "a"]);
    expect(open().slides.map((s) => [s.id, s.index])).toEqual([
      ["c", 0],
      ["a", 1],
      ["b", 2],
      ["d", 3],
    ]);
  });

  it("addSlide without an anchor puts the new slide last and selects it; after an anchor, right after it", () => {
    st().setActive(three());
    const id = st().addSlide(null, "title_and_content")!;
    expect(open().slides.map((s) => s.id)).toEqual(["a", "b", "c", id]);
    expect(open().slides[3]).toMatchObject({ index: 3, blocks: [{ kind: "title" }, { kind: "bullets" }] });
    expect(st().active!.selectedSlideId).toBe(id);
    const second = st().addSlide("a", "quote_slide")!;
    expect(open().slides.map((s) => [s.id, s.index])).toEqual([
      ["a", 0],
      [second, 1],
      ["b", 2],
      ["c", 3],
      [id, 4],
    ]);
  });

  it("duplicateSlide gives an ok copy with a fresh id right after; unknown ids give none", () => {
    st().setActive(deck([slide("a", "A", { status: { status: "error", reason: "x" } }), slide("b", "B")]));
    const id = st().duplicateSlide("a")!;
    expect(id).toMatch(/^s_[A-Za-z0-9_-]{12}$/);
    expect(open().slides.map((s) => [s.id, s.index])).toEqual([
      ["a", 0],
      [id, 1],
      ["b", 2],
    ]);
    expect(open().slides[1]).toMatchObject({ status: { status: "ok" }, blocks: open().slides[0].blocks });
    expect(st().active!.selectedSlideId).toBe(id);
    expect(st().duplicateSlide("nope")).toBeNull();
  });

  it("removeSlide renumbers and selects the first slide; removing the only slide leaves a new one", () => {
    st().setActive(three());
    st().selectSlide("c");
    st().removeSlide("a");
    expect(open().slides.map((s) => [s.id, s.index])).toEqual([
      ["b", 0],
      ["c", 1],
    ]);
    expect(st().active!.selectedSlideId).toBe("b");
    st().setActive(deck([slide("only", "O")]));
    st().removeSlide("only");
    const [fresh] = open().slides;
    expect(fresh.id).not.toBe("only");
    expect(fresh).toMatchObject({ layout: "title_and_content", blocks: [{ kind: "title" }, { kind: "bullets" }] });
    expect(st().active!.selectedSlideId).toBe(fresh.id);
  });

  it("applySlidePatch touches only the open deck, appends unknown slides and records no undo step", () => {
    st().setActive(three());
    st().patchDeck(setTitle("edited"));
    st().undo();
    st().applySlidePatch(slide("zz", "Z"), "other-deck");
    expect(open().slides).toHaveLength(3);
    st().applySlidePatch(slide("zz", "Z"), "d1");
    st().applySlidePatch(slide("b", "B2"), "d1");
    expect(open().slides.map((s) => s.id)).toEqual(["a", "b", "c", "zz"]);
    expect(titleOf(open(), 1)).toBe("B2");
    expect([st().undoStack.length, st().redoStack.length]).toEqual([0, 1]);
  });

  it("no operation changes a state held in the stacks", () => {
    st().setActive(three());
    const snapshots = new Map<SlideDeck, string>();
    const check = () => {
      for (const d of [...st().undoStack, ...st().redoStack]) {
        const json = snapshots.get(d) ?? JSON.stringify(d);
        snapshots.set(d, json);
        expect(JSON.stringify(d)).toBe(json);
      }
    };
    const steps = [
      () => st().patchSlide("a", (s) => void (s.blocks[0] as { text: string }).text.concat("!")),
      () => st().patchSlide("a", (s) => void s.blocks.push({ kind: "spacer", height_pct: 4 })),
      () => st().replaceBlock("b", 0, { kind: "subtitle", text: "S" }),
      () => st().reorderSlides(["c", "b", "a"]),
      () => st().addSlide("b", "closing"),
      () => st().duplicateSlide("c"),
      () => st().undo(),
      () => st().removeSlide("b"),
      () => st().applySlidePatch(slide("a", "streamed"), "d1"),
      () => st().undo(),
      () => st().redo(),
      () => st().patchDeck((d) => void (d.title = "T")),
    ];
    for (const step of steps) {
      step();
      check();
    }
  });
});

describe("one user edit is one undo step", () => {
  it("captureForUndo and the patch that follows record one state", () => {
    st().setActive(three());
    st().captureForUndo();
    st().patchDeck(setTitle("one"));
    expect(st().undoStack).toHaveLength(1);
    st().undo();
    expect(titleOf(open())).toBe("A");
    expect(st().undoStack).toHaveLength(0);
  });

  it("a capture without a following patch is still one step, and the next edit records its own", () => {
    st().setActive(three());
    st().captureForUndo();
    st().undo();
    st().redo();
    st().patchDeck(setTitle("after"));
    expect(st().undoStack).toHaveLength(2);
  });

  it("a typing burst is one step; a pause or another field starts a new one", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    st().setActive(three());
    for (const text of ["H", "He", "Hel", "Hell", "Hello"]) {
      st().patchDeck(setTitle(text), { typing: "title" });
      vi.advanceTimersByTime(TYPING_BURST_MS - 50);
    }
    expect(st().undoStack).toHaveLength(1);
    vi.advanceTimersByTime(TYPING_BURST_MS);
    st().patchDeck(setTitle("Hello!"), { typing: "title" });
    st().patchDeck((d) => void (d.title = "x"), { typing: "deck-title" });
    expect(st().undoStack).toHaveLength(3);
    st().undo();
    st().undo();
    expect(titleOf(open())).toBe("Hello");
    st().undo();
    expect(titleOf(open())).toBe("A");
  });

  it("an edit that is not typing ends the burst", () => {
    st().setActive(three());
    st().patchDeck(setTitle("a"), { typing: "title" });
    st().selectSlide("b");
    st().reorderSlides(["b"]);
    st().patchDeck(setTitle("ab"), { typing: "title" });
    expect(st().undoStack).toHaveLength(3);
  });
});

describe("in-flight jobs", () => {
  it("start, update, outline for every entry of the deck, clear; unknown ids change nothing", () => {
    st().startInflight({ request_id: "r1", workspace_id: "w1", deck_id: "d1" });
    st().startInflight({ request_id: "r2", workspace_id: "w1", deck_id: "d1", initialPhase: "content", regeneration: { slide_id: "b", prior_status: { status: "ok" } } });
    st().startInflight({ request_id: "r3", workspace_id: "w2", deck_id: "d2" });
    expect(st().inflight.r1).toMatchObject({ phase: "preparing", message: "Starting…", outline: [] });
    st().updateInflight("r1", "outline", "Drafting the outline…");
    st().updateInflight("nope", "x", "y");
    st().setInflightOutline("d1", ["a", "b"]);
    expect(st().inflight.r1).toMatchObject({ phase: "outline", outline: ["a", "b"] });
    expect(st().inflight.r2.outline).toEqual(["a", "b"]);
    expect(st().inflight.r3.outline).toEqual([]);
    st().clearInflight("r1");
    st().clearInflight("nope");
    expect(Object.keys(st().inflight)).toEqual(["r2", "r3"]);
  });
});

describe("window-lifetime job events", () => {
  let bridge: FakeBridge;
  let notices: StoreNotice[];
  beforeEach(async () => {
    bridge = new FakeBridge();
    setBridgeForTests(bridge);
    notices = [];
    setStoreNotifier((n) => notices.push(n));
    await installSlidesSubscriptions();
  });
  afterEach(() => {
    setBridgeForTests(null);
    setStoreNotifier(null);
  });

  it("a generation's progress, outline and completion update the store; listeners hear the end", () => {
    const heard: string[] = [];
    onDeckGenerated((entry, d) => heard.push(`${entry?.request_id}:${d.id}`));
    st().startInflight({ request_id: "r1", workspace_id: "w1", deck_id: "d9" });
    bridge.emit("slides:progress", { request_id: "r1", phase: "outline", message: "Drafting the outline…" });
    bridge.emit("slides:outline_locked", { request_id: "r1", deck_id: "d9", titles: ["a", "b", "c"] });
    expect(st().inflight.r1).toMatchObject({ phase: "outline", outline: ["a", "b", "c"] });
    bridge.emit("slides:progress", { request_id: "r1", phase: "done", message: "Deck ready." });
    expect(st().inflight.r1.phase).toBe("done");
    bridge.emit("slides:complete", { request_id: "r1", deck: summary("d9") });
    expect(st().inflight).toEqual({});
    expect(st().byWorkspace.w1.map((d) => d.id)).toEqual(["d9"]);
    expect(heard).toEqual(["r1:d9"]);
  });

  it("events that come before the job's request id is known are applied when it is started", () => {
    const heard: string[] = [];
    onDeckGenerated((entry, d) => heard.push(`${entry?.request_id}:${d.id}`));
    bridge.emit("slides:progress", { request_id: "r5", phase: "outline", message: "Drafting the outline…" });
    bridge.emit("slides:outline_locked", { request_id: "r5", deck_id: "d5", titles: ["a", "b"] });
    bridge.emit("slides:progress", { request_id: "r5", phase: "content", message: "Writing slide content…" });
    expect(st().inflight).toEqual({});
    st().startInflight({ request_id: "r5", workspace_id: "w1", deck_id: "d5" });
    expect(st().inflight.r5).toMatchObject({ phase: "content", message: "Writing slide content…", outline: ["a", "b"] });
    bridge.emit("slides:complete", { request_id: "r6", deck: summary("d6") });
    expect(st().byWorkspace.w1.map((d) => d.id)).toEqual(["d6"]);
    st().startInflight({ request_id: "r6", workspace_id: "w1", deck_id: "d6" });
    expect(st().inflight.r6).toBeUndefined();
    expect(heard).toEqual(["r6:d6"]);
  });

  it("a regeneration ends at its done progress; its streamed slide lands in the open deck", () => {
    st().setActive(three());
    st().startInflight({ request_id: "g1", workspace_id: "w1", deck_id: "d1", initialPhase: "content", regeneration: { slide_id: "b", prior_status: { status: "ok" } } });
    bridge.emit("slides:progress", { request_id: "g1", phase: "content", message: "Regenerating slide…" });
    bridge.emit("slides:slide_ready", { request_id: "g1", deck_id: "d1", slide: slide("b", "New B") });
    expect(titleOf(open(), 1)).toBe("New B");
    expect(st().inflight.g1).toBeDefined();
    bridge.emit("slides:progress", { request_id: "g1", phase: "done", message: "Slide updated." });
    expect(st().inflight).toEqual({});
  });

  it("errors clear their entry; a cancelled one shows no toast", () => {
    st().startInflight({ request_id: "r1", workspace_id: "w1", deck_id: "d1" });
    st().startInflight({ request_id: "r2", workspace_id: "w1", deck_id: "d2" });
    bridge.emit("slides:error", { request_id: "r1", error: "operation cancelled", kind: "cancelled" });
    bridge.emit("slides:error", { request_id: "r2", error: "no indexed content", kind: "other" });
    expect(st().inflight).toEqual({});
    expect(notices).toEqual([{ variant: "error", title: "Slide generation failed", description: "no indexed content" }]);
  });
});

describe("commands", () => {
  let bridge: FakeBridge;
  let notices: StoreNotice[];
  beforeEach(() => {
    bridge = new FakeBridge();
    setBridgeForTests(bridge);
    notices = [];
    setStoreNotifier((n) => notices.push(n));
  });
  afterEach(() => {
    setBridgeForTests(null);
    setStoreNotifier(null);
  });
  const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd);

  it("generate starts one job per workspace at a time; a regeneration there does not block it", async () => {
    let answer!: (v: unknown) => void;
    bridge.answer = () => new Promise((ok) => (answer = ok));
    const first = st().generate("w1", {} as never);
    expect(await st().generate("w1", {} as never)).toBe(false);
    answer({ request_id: "r1", deck_id: "d1" });
    expect(await first).toBe(true);
    expect(await st().generate("w1", {} as never)).toBe(false);
    expect(sent("slides_generate")).toHaveLength(1);
    st().clearInflight("r1");
    st().startInflight({ request_id: "g1", workspace_id: "w1", deck_id: "d1", regeneration: { slide_id: "a", prior_status: { status: "ok" } } });
    const second = st().generate("w1", {} as never);
    answer({ request_id: "r2", deck_id: "d2" });
    expect(await second).toBe(true);
    expect(Object.keys(st().inflight)).toEqual(["g1", "r2"]);
  });

  it("a generation that fails to start leaves no entry and says so", async () => {
    bridge.answer = () => Promise.reject({ kind: "config", message: "no chat provider" });
    expect(await st().generate("w1", {} as never)).toBe(false);
    expect(st().inflight).toEqual({});
    expect(notices).toEqual([{ variant: "error", title: "Could not start generation", description: "no chat provider" }]);
  });

  it("an answer the caller no longer wants is dropped, toast included", async () => {
    bridge.answer = (cmd) => (cmd === "slides_list" ? Promise.resolve([summary("a")]) : Promise.reject({ kind: "io", message: "gone" }));
    await st().loadList("w1", () => false);
    expect(st().byWorkspace).toEqual({});
    expect(await st().loadHistory("w1", "d1", () => false)).toBeNull();
    expect(notices).toEqual([]);
  });
});
