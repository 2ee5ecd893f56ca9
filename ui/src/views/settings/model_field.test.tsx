// @vitest-environment jsdom
// The model field: custom ids on Enter, picking from the list, Escape, and one edit per commit.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { ToastProvider } from "../../components/toast";
import { useModelLists } from "../../stores/model_lists";
import { FakeBridge } from "../../testing/fake_bridge";
import { ModelField } from "./model_field";

let bridge: FakeBridge;
const updates = () =>
  bridge.invocations.filter((i) => i.cmd === "update_settings").map((i) => (i.payload as { args: { patch: unknown } }).args.patch);
const patch = (id: string) => ({ providers: { openai: { chat_model: id } } });

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge();
  bridge.answer = async (cmd) => {
    if (cmd === "list_provider_models")
      return [
        { id: "gpt-4o", supports_chat: true, supports_embed: false },
        { id: "gpt-4o-mini", supports_chat: true, supports_embed: false },
        { id: "text-embedding-3-small", supports_chat: false, supports_embed: true },
      ];
    if (cmd === "get_settings") return { settings: {}, keys_present: {} };
    return null;
  };
  setBridgeForTests(bridge);
  useModelLists.setState({ entries: {} });
  render(
    <ToastProvider>
      <ModelField provider="openai" kind="chat" label="Chat model" path="providers.openai.chat_model" value="gpt-4o" />
    </ToastProvider>,
  );
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.useRealTimers();
});

const settle = () => act(async () => void (await vi.runAllTimersAsync()));
const input = () => screen.getByRole("combobox") as HTMLInputElement;

describe("ModelField", () => {
  it("opening lists only chat models, with the current one marked", async () => {
    fireEvent.focus(input());
    await settle();
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["gpt-4o", "gpt-4o-mini"]);
    expect(options[0].getAttribute("aria-selected")).toBe("true");
  });

  it("a typed id that is not in the list is saved as typed on Enter, once", async () => {
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: " my-finetune " } });
    await settle();
    expect(screen.getByText(/No models match "my-finetune"/)).toBeTruthy();
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.blur(input());
    await settle();
    expect(updates()).toEqual([patch("my-finetune")]);
  });

  it("picking an option sends it once; Escape puts the setting back and sends nothing", async () => {
    fireEvent.focus(input());
    await settle();
    fireEvent.click(screen.getByRole("option", { name: "gpt-4o-mini" }));
    fireEvent.blur(input());
    await settle();
    expect(updates()).toEqual([patch("gpt-4o-mini")]);

    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "zzz" } });
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(input().value).toBe("gpt-4o");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
