import { beforeEach, describe, expect, it } from "vitest";
import {
  NO_VOICE_PROBLEM,
  playerControls,
  SILENT_PROBLEM,
  SpeechPlayer,
  type PlayerState,
  type SpeechPort,
  type SpokenTurn,
} from "./speech_player";
import { chooseVoices, type VoiceLike } from "./voices";

/** A speech port that records every call and lets the test end or fail the utterances it was given. */
class FakePort implements SpeechPort<VoiceLike> {
  calls: string[] = [];
  spoken: SpokenTurn<VoiceLike>[] = [];
  speak(turn: SpokenTurn<VoiceLike>) {
    this.calls.push(`speak:${turn.text}`);
    this.spoken.push(turn);
  }
  cancel() {
    this.calls.push("cancel");
  }
  pause() {
    this.calls.push("pause");
  }
  resume() {
    this.calls.push("resume");
  }
  last() {
    return this.spoken[this.spoken.length - 1];
  }
}

const TURNS = [
  { speaker: "host", text: "t0" },
  { speaker: "expert", text: "t1" },
  { speaker: "host", text: "t2" },
];

let port: FakePort;
let player: SpeechPlayer<VoiceLike>;
let changes: PlayerState[];
const state = () => player.snapshot;
const at = () => [state().status, state().activeIndex];

beforeEach(() => {
  port = new FakePort();
  changes = [];
  player = new SpeechPlayer(port, (s) => changes.push(s));
  player.setTurns(TURNS);
  port.calls = [];
});

describe("speaking turns", () => {
  it("plays through to the end, one utterance per turn, and stays on the last turn", () => {
    player.play();
    expect(at()).toEqual(["playing", 0]);
    port.last().onEnd();
    expect(at()).toEqual(["playing", 1]);
    port.last().onEnd();
    port.last().onEnd();
    expect(at()).toEqual(["ended", 2]);
    expect(port.spoken.map((t) => t.text)).toEqual(["t0", "t1", "t2"]);
    expect(playerControls(state(), 3)).toMatchObject({
      main: "play",
      mainDisabled: true,
      nextDisabled: true,
      prevDisabled: false,
      stopDisabled: false,
      position: 3,
      percent: 100,
    });
  });

  it("uses the pending profiles until voices are chosen, then the chosen ones per speaker", () => {
    player.play();
    expect(port.last().profile).toEqual({ voice: null, rate: 1.02, pitch: 1.08 });
    const host = { name: "Zira", lang: "en-US" };
    const expert = { name: "David", lang: "en-US" };
    player.setVoices({ host: { voice: host, rate: 1.02, pitch: 1.08 }, expert: { voice: expert, rate: 0.98, pitch: 0.92 } });
    port.last().onEnd();
    expect(port.last().profile.voice).toBe(expert);
    port.last().onEnd();
    expect(port.last().profile.voice).toBe(host);
  });

  it("ignores the late notifications of a replaced utterance", () => {
    player.play();
    const first = port.last();
    player.jumpTo(2);
    first.onEnd();
    first.onError("synthesis-failed");
    expect(at()).toEqual(["playing", 2]);
    expect(port.spoken).toHaveLength(2);
  });

  it("a cut utterance that reports its end during the cancel itself does not advance the new one", () => {
    // Some engines (WebKitGTK) fire "end" and "canceled" on the cut utterance inside cancel().
    const cancel = port.cancel.bind(port);
    port.cancel = () => {
      cancel();
      const cut = port.last();
      cut?.onEnd();
      cut?.onError("canceled");
    };
    player.play();
    player.jumpTo(2);
    expect(at()).toEqual(["playing", 2]);
    expect(port.spoken.map((t) => t.text)).toEqual(["t0", "t2"]);
  });

  it.each([
    ["interrupted", ["playing", 1]],
    ["canceled", ["playing", 1]],
    ["synthesis-failed", ["idle", 1]],
  ])("an error %s of the current utterance", (code, want) => {
    player.jumpTo(1);
    port.last().onError(code);
    expect(at()).toEqual(want);
  });

  it.each([
    ["synthesis-failed", "Speech stopped: the speech engine failed (synthesis-failed)."],
    ["audio-hardware", "Speech stopped: no sound device could be opened."],
    ["language-unavailable", "Speech stopped: no voice is installed for this language."],
    ["", "Speech stopped: the speech engine failed (no reason given)."],
  ])("an engine error %j stops the player on its turn and says why", (code, problem) => {
    player.jumpTo(1);
    port.calls = [];
    port.last().onError(code);
    expect(state()).toMatchObject({ status: "idle", activeIndex: 1, problem });
    expect(port.calls).toEqual(["cancel"]);
    // The turn's late end does not move on, and playing again clears the message.
    port.last().onEnd();
    expect(at()).toEqual(["idle", 1]);
    player.play();
    expect(state()).toMatchObject({ status: "playing", activeIndex: 1, problem: null });
  });

  it("cancels before every new utterance", () => {
    player.play();
    player.next();
    expect(port.calls).toEqual(["cancel", "speak:t0", "cancel", "speak:t1"]);
  });
});

describe("transport", () => {
  it("pauses and resumes the same utterance", () => {
    player.play();
    player.pause();
    expect(at()).toEqual(["paused", 0]);
    expect(playerControls(state(), 3).main).toBe("resume");
    player.resume();
    expect(at()).toEqual(["playing", 0]);
    expect(port.calls).toEqual(["cancel", "speak:t0", "pause", "resume"]);
    expect(port.spoken).toHaveLength(1);
  });

  it("jumping while paused resumes the engine for the new utterance", () => {
    player.play();
    player.pause();
    port.calls = [];
    player.jumpTo(2);
    expect(port.calls).toEqual(["cancel", "resume", "speak:t2"]);
    expect(at()).toEqual(["playing", 2]);
  });

  it("resume when not paused is play", () => {
    player.resume();
    expect(at()).toEqual(["playing", 0]);
  });

  it("stop goes back to the first turn and ignores what the stopped utterance says later", () => {
    player.jumpTo(1);
    const spoken = port.last();
    player.stop();
    spoken.onEnd();
    expect(at()).toEqual(["idle", 0]);
    expect(port.spoken).toHaveLength(1);
  });

  it("next on the second-to-last turn speaks the last; its end ends the episode", () => {
    player.jumpTo(1);
    player.next();
    expect(at()).toEqual(["playing", 2]);
    port.last().onEnd();
    expect(at()).toEqual(["ended", 2]);
    player.next();
    expect(port.spoken).toHaveLength(2);
  });

  it("play after the end starts again at the first turn (clicking a turn works too)", () => {
    player.jumpTo(2);
    port.last().onEnd();
    player.play();
    expect(at()).toEqual(["playing", 2]);
    player.jumpTo(0);
    expect(at()).toEqual(["playing", 0]);
  });

  it.each([
    [-3, 0],
    [1, 1],
    [99, 2],
  ])("jumpTo(%i) speaks turn %i", (k, want) => {
    player.jumpTo(k);
    expect(at()).toEqual(["playing", want]);
  });

  it("prev at the first turn does nothing", () => {
    player.prev();
    expect(port.spoken).toHaveLength(0);
    player.jumpTo(1);
    player.prev();
    expect(at()).toEqual(["playing", 0]);
  });

  it("a new turn list cancels speech and resets to the first turn", () => {
    player.jumpTo(2);
    const spoken = port.last();
    player.setTurns([{ speaker: "host", text: "other" }]);
    spoken.onEnd();
    expect(at()).toEqual(["idle", 0]);
    expect(port.calls.slice(-1)).toEqual(["cancel"]);
  });

  it("dispose cancels and silences later notifications", () => {
    player.play();
    const spoken = port.last();
    player.dispose();
    spoken.onEnd();
    expect(port.calls.slice(-1)).toEqual(["cancel"]);
    expect(port.spoken).toHaveLength(1);
  });

  it("with no turns nothing is spoken", () => {
    player.setTurns([]);
    player.play();
    player.jumpTo(0);
    player.next();
    expect(port.spoken).toHaveLength(0);
    expect(playerControls(state(), 0)).toMatchObject({
      prevDisabled: true,
      mainDisabled: true,
      nextDisabled: true,
      stopDisabled: true,
      position: 0,
      percent: 0,
    });
  });
});

describe("without speech synthesis", () => {
  it("is unsupported, speaks nothing and disables every control", () => {
    const mute = new SpeechPlayer(null);
    mute.setTurns(TURNS);
    mute.play();
    expect(mute.snapshot).toEqual({ status: "idle", activeIndex: 0, unsupported: true, problem: null });
    const c = playerControls(mute.snapshot, 3);
    expect([c.prevDisabled, c.mainDisabled, c.nextDisabled, c.stopDisabled]).toEqual([true, true, true, true]);
  });
});

describe("playerControls", () => {
  const s = (status: PlayerState["status"], activeIndex: number): PlayerState => ({ status, activeIndex, unsupported: false, problem: null });
  it.each([
    { name: "idle at start", st: s("idle", 0), want: { prevDisabled: true, main: "play", mainDisabled: false, nextDisabled: false, stopDisabled: true } },
    { name: "playing first turn", st: s("playing", 0), want: { prevDisabled: false, main: "pause", mainDisabled: false, nextDisabled: false, stopDisabled: false } },
    { name: "paused", st: s("paused", 1), want: { prevDisabled: false, main: "resume", mainDisabled: false, nextDisabled: false, stopDisabled: false } },
    { name: "idle after an error mid-way", st: s("idle", 1), want: { prevDisabled: false, main: "play", mainDisabled: false, nextDisabled: false, stopDisabled: false } },
    { name: "ended", st: s("ended", 3), want: { prevDisabled: false, main: "play", mainDisabled: true, nextDisabled: true, stopDisabled: false } },
    { name: "playing the last turn", st: s("playing", 3), want: { prevDisabled: false, main: "pause", mainDisabled: false, nextDisabled: false, stopDisabled: false } },
  ])("$name", ({ st, want }) => expect(playerControls(st, 4)).toMatchObject(want));

  it("shows the position and the filled width", () => {
    expect(playerControls(s("playing", 1), 4)).toMatchObject({ position: 2, percent: 50 });
  });
});

describe("speech that cannot be heard", () => {
  const LONG = [
    { speaker: "host", text: "Welcome to the show, today we look at the harbour and its lighthouse." },
    { speaker: "expert", text: "Thanks. The lighthouse was built in 1887 from granite blocks." },
    { speaker: "host", text: "Ok." },
  ];
  let clock: number;
  beforeEach(() => {
    clock = 1000;
    player = new SpeechPlayer(port, (s) => changes.push(s), () => clock);
    player.setTurns(LONG);
  });

  it("an engine that finishes a long turn at once (no sound device) stops the player with a message", () => {
    player.play();
    clock += 700; // the engine's end once it synthesised the turn, well under the 5 s it takes to say
    port.last().onEnd();
    expect(state()).toMatchObject({ status: "idle", activeIndex: 0, problem: SILENT_PROBLEM });
    expect(port.spoken).toHaveLength(1);
  });

  it("turns that take their time to say play through; a short turn is not judged", () => {
    player.play();
    clock += 4500;
    port.last().onEnd();
    clock += 4000;
    port.last().onEnd();
    clock += 5; // "Ok." ends at once, as short words may
    port.last().onEnd();
    expect(state()).toMatchObject({ status: "ended", activeIndex: 2, problem: null });
  });

  it("an engine with no voice says so instead of playing, also when the list arrives mid-turn", () => {
    player.play();
    player.setVoices(chooseVoices([]), false);
    expect(state()).toMatchObject({ status: "idle", activeIndex: 0, problem: NO_VOICE_PROBLEM });
    port.spoken = [];
    player.play();
    expect(port.spoken).toHaveLength(0);
    expect(state()).toMatchObject({ status: "idle", problem: NO_VOICE_PROBLEM });
    player.stop();
    expect(state().problem).toBeNull();
  });
});
