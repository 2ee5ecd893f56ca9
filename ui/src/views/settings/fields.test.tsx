// @vitest-environment jsdom
// Settings fields: number reading, and text fields that commit after a pause or on leaving.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { ToastProvider } from "../../components/toast";
import { FakeBridge } from "../../testing/fake_bridge";
import { NumberField, TEXT_COMMIT_DELAY_MS, TextSettingField, parseNumberText } from "./fields";

let bridge: FakeBridge;
const updates = () =>
  bridge.invocations.filter((i) => i.cmd === "update_settings").map((i) => (i.payload as { args: { patch: unknown } }).args.patch);

beforeEach(() => {
  bridge = new FakeBridge();
  bridge.answer = async (cmd) => (cmd === "get_settings" ? { settings: {}, keys_present: {} } : null);
  setBridgeForTests(bridge);
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.useRealTimers();
});

// Lets the queued update and reload run.
const settle = () => act(async () => void (await vi.runAllTimersAsync()));

describe("parseNumberText", () => {
  it.each([
    { text: "", want: 0 },
    { text: "  ", want: 0 },
    { text: "0", want: 0 },
    { text: "12", want: 12 },
    { text: "abc", want: null },
  ])("'$text' → $want", ({ text, want }) => expect(parseNumberText(text)).toBe(want));
});

describe("TextSettingField with commit after a pause", () => {
  function field(value: string) {
    render(
      <ToastProvider>
        <TextSettingField label="Default audience" path="slides.default_audience" value={value} commitOn="pause" />
      </ToastProvider>,
    );
    return screen.getByLabelText("Default audience") as HTMLInputElement;
  }

  it("sends one edit with the final text after typing pauses, not one per keystroke", async () => {
    vi.useFakeTimers();
    const input = field("general");
    fireEvent.focus(input);
    for (const text of ["e", "en", "eng"]) fireEvent.change(input, { target: { value: text } });
    act(() => vi.advanceTimersByTime(TEXT_COMMIT_DELAY_MS - 1));
    expect(updates()).toEqual([]);
    await settle();
    expect(updates()).toEqual([{ slides: { default_audience: "eng" } }]);
    // Leaving the field afterwards sends nothing more.
    fireEvent.blur(input);
    await settle();
    expect(updates().length).toBe(1);
  });

  it("leaving the field commits at once; a text equal to the setting sends nothing", async () => {
    vi.useFakeTimers();
    const input = field("general");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "leads" } });
    fireEvent.blur(input);
    await settle();
    expect(updates()).toEqual([{ slides: { default_audience: "leads" } }]);

    cleanup();
    bridge.invocations = [];
    const same = field("general");
    fireEvent.focus(same);
    fireEvent.change(same, { target: { value: "general" } });
    fireEvent.blur(same);
    await settle();
    expect(updates()).toEqual([]);
  });
});

describe("NumberField", () => {
  it.each([
    { name: "typing 0 sends 0 (stepper limits do not bound typed values)", typed: "0", want: [{ rag: { top_k: 0 } }] },
    { name: "a blank text counts as 0", typed: "", want: [{ rag: { top_k: 0 } }] },
    { name: "the current value sends nothing", typed: "8", want: [] },
  ])("$name", async ({ typed, want }) => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <NumberField label="Top K" path="rag.top_k" value={8} min={1} max={50} />
      </ToastProvider>,
    );
    const input = screen.getByLabelText("Top K") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    await settle();
    expect(updates()).toEqual(want);
    if (want.length === 0) expect(input.value).toBe("8");
  });
});
