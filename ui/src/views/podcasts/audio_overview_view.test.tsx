// @vitest-environment jsdom
// The audio overview view over a fake bridge and a fake speech synthesis: the form's fields and what it
// sends, the disabled reason, progress, opening, playing and deleting episodes.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { setBridgeForTests } from "../../api/bridge";
import type { Podcast, PodcastSummary, Workspace } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { installPodcastSubscriptions, resetPodcastStoreForTests, usePodcastStore } from "../../stores/podcasts";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { AudioOverviewView } from "./audio_overview_view";

const workspace: Workspace = {
  id: "w1",
  name: "Papers",
  sources: [{ kind: "folder", path: "/docs/papers" }],
  data_dir: "/d",
  retrieval_mode: "embeddings",
  embedding_provider: "openai",
  embedding_model: "m",
  embedding_dim: 3,
  created_at: 1,
};

const summary = (id: string, title: string): PodcastSummary => ({
  id,
  workspace_id: "w1",
  title,
  description: `About ${title}`,
  turn_count: 3,
  created_at: Date.now() - 5 * 60_000,
});

const episode = (id: string, title: string): Podcast => ({
  ...summary(id, title),
  turns: [
    { index: 0, speaker: "host", text: `${title} one` },
    { index: 1, speaker: "expert", text: `${title} two` },
    { index: 2, speaker: "host", text: `${title} three` },
  ],
  user_prompt: "",
  version: 1,
});

/** A speech synthesis whose utterances end when the test says so. */
class FakeSynth extends EventTarget {
  queue: (EventTarget & { text: string })[] = [];
  cancels = 0;
  getVoices() {
    return [{ name: "Zira", lang: "en-US" }, { name: "David", lang: "en-US" }];
  }
  speak(u: EventTarget & { text: string }) {
    this.queue.push(u);
  }
  cancel() {
    this.cancels++;
  }
  pause() {}
  resume() {}
  finish() {
    this.queue[this.queue.length - 1].dispatchEvent(new Event("end"));
  }
}
class FakeUtterance extends EventTarget {
  voice = null;
  lang = "";
  rate = 1;
  pitch = 1;
  constructor(public text: string) {
    super();
  }
}

let bridge: FakeBridge;
let synth: FakeSynth;
let episodes: PodcastSummary[];
// Not a timed wait: the fake bridge answers with settled promises, so one task of the event loop lets
// every answer land, and act then draws the result and runs its effects. (findBy… would wait outside act,
// where the bar can show before the effect that hands the player its turns has run.)
const flush = () => act(() => new Promise<void>((ok) => setTimeout(ok, 0)));
const calls = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

function renderView() {
  return render(
    <ToastProvider>
      <MemoryRouter>
        <AudioOverviewView />
      </MemoryRouter>
    </ToastProvider>,
  );
}

beforeEach(async () => {
  bridge = new FakeBridge();
  episodes = [summary("e1", "Tides"), summary("e2", "Lighthouse")];
  bridge.answer = (cmd, payload) => {
    const args = (payload as { args?: { id?: string } }).args;
    if (cmd === "list_podcasts") return Promise.resolve(episodes);
    if (cmd === "get_podcast") return Promise.resolve(episode(args!.id!, args!.id === "e1" ? "Tides" : "Lighthouse"));
    if (cmd === "generate_podcast") return Promise.resolve({ request_id: "r1" });
    return Promise.resolve(null);
  };
  setBridgeForTests(bridge);
  resetPodcastStoreForTests();
  await installPodcastSubscriptions();
  synth = new FakeSynth();
  vi.stubGlobal("speechSynthesis", synth);
  vi.stubGlobal("SpeechSynthesisUtterance", FakeUtterance);
  useSettingsStore.setState({ loaded: true, settings: { active_chat_provider: "openai_compat" }, keysPresent: {} });
  useWorkspacesStore.setState({ workspaces: [workspace], activeId: "w1" });
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

describe("the generation form", () => {
  it("clamps target turns when committed, not while typing, and sends the trimmed focus", async () => {
    renderView();
    await flush();
    const field = screen.getByLabelText("Target turns") as HTMLInputElement;
    for (const [typed, committed] of [
      ["2", "8"],
      ["5", "8"],
      ["", "18"],
      ["40", "32"],
    ]) {
      fireEvent.change(field, { target: { value: typed } });
      expect(field.value).toBe(typed);
      fireEvent.blur(field);
      expect(field.value).toBe(committed);
    }
    // Typed digit by digit, 20 stays 20.
    fireEvent.change(field, { target: { value: "2" } });
    fireEvent.change(field, { target: { value: "20" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(field.value).toBe("20");
    expect(screen.getByTestId("podcast-listen-hint").textContent).toBe("Roughly 10–14 min listen.");
    expect(calls("generate_podcast")).toEqual([]);

    fireEvent.change(screen.getByLabelText("Focus (optional)"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Punchy explainer" }));
    fireEvent.change(field, { target: { value: "3" } });
    fireEvent.click(screen.getByRole("button", { name: "Generate episode" }));
    await flush();
    expect(calls("generate_podcast")).toEqual([
      {
        args: {
          workspace_id: "w1",
          options: { focus: "", tone: "punchy explainer style, tight pacing, no filler", target_turns: 8, language: "auto" },
        },
      },
    ]);
    expect(field.value).toBe("8");
    // In flight: progress, Cancel, inputs disabled.
    expect(screen.getByTestId("podcast-phase").textContent).toBe("Preparing");
    expect(field.disabled).toBe(true);
    act(() => bridge.emit("podcast:progress", { request_id: "r1", workspace_id: "w1", phase: "dialogue", message: "Writing the dialogue…" }));
    expect(screen.getByTestId("podcast-phase").textContent).toBe("Writing");
    expect(screen.getByText("Writing the dialogue…")).toBeTruthy();
    const filled = screen.getByTestId("podcast-progress").querySelectorAll('[data-filled="true"]');
    expect(filled).toHaveLength(3);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(calls("cancel_podcast")).toEqual([{ args: { request_id: "r1" } }]);
    expect(screen.getByRole("button", { name: "Generate episode" })).toBeTruthy();
    expect((screen.getByLabelText("Focus (optional)") as HTMLTextAreaElement).value).toBe("   ");
  });

  it("shows the missing-key reason and disables Generate", async () => {
    useSettingsStore.setState({ settings: { active_chat_provider: "anthropic" }, keysPresent: { openai: true } });
    renderView();
    await flush();
    expect(screen.getByText("Set your Anthropic Claude API key in Settings to generate audio.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Generate episode" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => useSettingsStore.setState({ keysPresent: { anthropic: true } }));
    expect(screen.queryByText(/API key in Settings/)).toBeNull();
  });
});

describe("episodes", () => {
  it("lists, opens and plays an episode; opening another while speaking resets to its first turn", async () => {
    renderView();
    await flush();
    expect(screen.getByText("2 episodes")).toBeTruthy();
    expect(screen.getAllByText("5m ago")).toHaveLength(2);
    expect(screen.getByText("Open one of your episodes from the list, or generate another.")).toBeTruthy();

    fireEvent.click(screen.getByText("Tides"));
    await flush();
    const bar = screen.getByTestId("player-bar");
    const play = within(bar).getByRole("button", { name: "Play" });
    // The tooltip names the button's action and does not outlive it: pressing Play closes "Play".
    fireEvent.focus(play);
    expect((await screen.findByRole("tooltip")).textContent).toBe("Play");
    fireEvent.pointerDown(play);
    fireEvent.click(play);
    await flush();
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(within(bar).getByRole("button", { name: "Pause" })).toBe(play);
    expect(synth.queue.map((u) => u.text)).toEqual(["Tides one"]);
    act(() => synth.finish());
    await flush();
    expect(synth.queue.map((u) => u.text)).toEqual(["Tides one", "Tides two"]);
    expect(screen.getByTestId("player-position").textContent).toBe("2 / 3");
    expect(screen.getByText("— now speaking")).toBeTruthy();
    const rows = screen.getByTestId("transcript").querySelectorAll("button");
    expect([...rows].map((r) => [r.dataset.active, r.dataset.past])).toEqual([
      ["false", "true"],
      ["true", "false"],
      ["false", "false"],
    ]);

    const cancelsBefore = synth.cancels;
    fireEvent.click(screen.getByText("Lighthouse"));
    await flush();
    expect(synth.cancels).toBeGreaterThan(cancelsBefore);
    expect(screen.getByRole("heading", { name: "Lighthouse" })).toBeTruthy();
    expect(screen.getByTestId("player-position").textContent).toBe("1 / 3");
    expect(within(screen.getByTestId("player-bar")).getByRole("button", { name: "Play" })).toBeTruthy();
    expect(screen.queryByText("— now speaking")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Back to list" }));
    expect(screen.getByText("Turn this workspace into a podcast")).toBeTruthy();
  });

  it("deletes only after a yes, and closes the episode when it was open", async () => {
    const answers = [false, true];
    const asked: string[] = [];
    vi.stubGlobal("confirm", (m: string) => {
      asked.push(m);
      return answers.shift();
    });
    renderView();
    await flush();
    fireEvent.click(screen.getByText("Tides"));
    await flush();
    const tides = screen.getAllByTestId("podcast-episode")[0];
    fireEvent.click(within(tides).getByRole("button", { name: "Delete episode" }));
    await flush();
    expect(calls("delete_podcast")).toEqual([]);
    expect(screen.getByRole("heading", { name: "Tides" })).toBeTruthy();
    fireEvent.click(within(tides).getByRole("button", { name: "Delete episode" }));
    await flush();
    expect(asked).toEqual(['Delete "Tides"? This can\'t be undone.', 'Delete "Tides"? This can\'t be undone.']);
    expect(calls("delete_podcast")).toEqual([{ args: { workspace_id: "w1", id: "e1" } }]);
    expect(screen.getByText("1 episode")).toBeTruthy();
    expect(screen.getByText("Turn this workspace into a podcast")).toBeTruthy();
    expect(await screen.findByText("Episode deleted")).toBeTruthy();
  });

  it("without speech synthesis shows TTS unavailable and disables every control", async () => {
    vi.stubGlobal("speechSynthesis", undefined);
    renderView();
    await flush();
    fireEvent.click(screen.getByText("Tides"));
    await flush();
    expect(screen.getByText("TTS unavailable")).toBeTruthy();
    const buttons = within(screen.getByTestId("player-bar")).getAllByRole("button") as HTMLButtonElement[];
    expect(buttons.map((b) => [b.getAttribute("aria-label"), b.disabled])).toEqual([
      ["Previous turn", true],
      ["Play", true],
      ["Next turn", true],
      ["Stop", true],
    ]);
    expect(screen.getByText("Tides two")).toBeTruthy();
  });

  it("a workspace without episodes and no workspace at all", async () => {
    episodes = [];
    const view = renderView();
    await flush();
    expect(screen.getByText("0 episodes")).toBeTruthy();
    expect(screen.getByText("No episodes yet. Fill the form above to generate your first one.")).toBeTruthy();
    expect(screen.getByText("Use the form on the left to generate your first episode.")).toBeTruthy();
    act(() => useWorkspacesStore.setState({ activeId: null }));
    expect(screen.getByText("Pick a workspace")).toBeTruthy();
    view.unmount();
    expect(usePodcastStore.getState().byWorkspace.w1).toEqual([]);
  });
});
