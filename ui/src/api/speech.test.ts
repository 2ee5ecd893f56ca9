import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadVoices, platformSpeech, speechSupported, VOICE_WAIT_MS } from "./speech";

/** A stand-in for the window's speechSynthesis with a voice list the test changes. */
class FakeSynth extends EventTarget {
  voices: { name: string; lang: string }[] = [];
  spoken: { text: string; voice: unknown; lang: string; rate: number; pitch: number }[] = [];
  utterances: EventTarget[] = [];
  getVoices() {
    return this.voices;
  }
  speak(u: { text: string; voice: unknown; lang: string; rate: number; pitch: number }) {
    this.spoken.push({ text: u.text, voice: u.voice, lang: u.lang, rate: u.rate, pitch: u.pitch });
    this.utterances.push(u as unknown as EventTarget);
  }
  cancel() {}
  pause() {}
  resume() {}
}

class FakeUtterance extends EventTarget {
  voice: unknown = null;
  lang = "";
  rate = 1;
  pitch = 1;
  constructor(public text: string) {
    super();
  }
}

let synth: FakeSynth;

beforeEach(() => {
  vi.useFakeTimers();
  synth = new FakeSynth();
  vi.stubGlobal("speechSynthesis", synth);
  vi.stubGlobal("SpeechSynthesisUtterance", FakeUtterance);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("loadVoices", () => {
  it("answers at once when the list is already there", async () => {
    synth.voices = [{ name: "slt", lang: "en-US" }];
    expect(await loadVoices()).toEqual(synth.voices);
  });

  it("waits for voiceschanged and takes the list of that moment", async () => {
    let result: unknown = null;
    void loadVoices().then((v) => (result = v));
    await vi.advanceTimersByTimeAsync(200);
    expect(result).toBeNull();
    synth.voices = [{ name: "kal", lang: "en-US" }];
    synth.dispatchEvent(new Event("voiceschanged"));
    await vi.advanceTimersByTimeAsync(0);
    expect(result).toEqual([{ name: "kal", lang: "en-US" }]);
  });

  it("gives up after 1,500 ms with the list as it is (possibly empty)", async () => {
    let result: unknown = null;
    void loadVoices().then((v) => (result = v));
    await vi.advanceTimersByTimeAsync(VOICE_WAIT_MS - 1);
    expect(result).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toEqual([]);
    expect(VOICE_WAIT_MS).toBe(1500);
  });

  it("without speech synthesis there are no voices and no port", async () => {
    vi.stubGlobal("speechSynthesis", undefined);
    expect(speechSupported()).toBe(false);
    expect(platformSpeech()).toBeNull();
    expect(await loadVoices()).toEqual([]);
  });
});

describe("platformSpeech", () => {
  it("sets voice, language, rate and pitch, and reports end and error codes", () => {
    const port = platformSpeech()!;
    const voice = { name: "awb", lang: "en-GB" } as unknown as SpeechSynthesisVoice;
    const seen: string[] = [];
    port.speak({ text: "hello", profile: { voice, rate: 0.98, pitch: 0.92 }, onEnd: () => seen.push("end"), onError: (c) => seen.push(c) });
    port.speak({ text: "plain", profile: { voice: null, rate: 1.02, pitch: 1.08 }, onEnd: () => undefined, onError: () => undefined });
    expect(synth.spoken).toEqual([
      { text: "hello", voice, lang: "en-GB", rate: 0.98, pitch: 0.92 },
      { text: "plain", voice: null, lang: "", rate: 1.02, pitch: 1.08 },
    ]);
    const failed = Object.assign(new Event("error"), { error: "synthesis-failed" });
    synth.utterances[0].dispatchEvent(failed);
    synth.utterances[0].dispatchEvent(new Event("end"));
    // Heard in a task of their own, never inside the platform's dispatch (see the auto-advance below).
    expect(seen).toEqual([]);
    vi.runAllTimers();
    expect(seen).toEqual(["synthesis-failed", "end"]);
  });

  it("an utterance spoken from the player's end handler is not inside the platform's end dispatch", () => {
    // WebKit forgets an utterance spoken while it still dispatches the previous one's "end"; the fake
    // records which speak calls happen during a dispatch.
    let dispatching = false;
    const during: string[] = [];
    const speak = synth.speak.bind(synth);
    synth.speak = (u) => {
      if (dispatching) during.push(u.text);
      speak(u);
    };
    const port = platformSpeech()!;
    const profile = { voice: null, rate: 1, pitch: 1 };
    port.speak({ text: "one", profile, onEnd: () => port.speak({ text: "two", profile, onEnd: () => undefined, onError: () => undefined }), onError: () => undefined });
    dispatching = true;
    synth.utterances[0].dispatchEvent(new Event("end"));
    dispatching = false;
    vi.runAllTimers();
    expect(synth.spoken.map((s) => s.text)).toEqual(["one", "two"]);
    expect(during).toEqual([]);
  });
});
