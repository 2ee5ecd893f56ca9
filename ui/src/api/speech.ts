// The window's speech synthesis (the web platform's speechSynthesis): the only code that speaks. The
// player's rules live in lib/speech_player.ts; this file turns its requests into utterances.
import type { SpeechPort, SpokenTurn } from "../lib/speech_player";

/** How long loadVoices waits for a voice list that is still empty. */
export const VOICE_WAIT_MS = 1500;

type Synth = SpeechSynthesis;

function synth(): Synth | null {
  const s = (globalThis as { speechSynthesis?: Synth }).speechSynthesis;
  const ctor = (globalThis as { SpeechSynthesisUtterance?: unknown }).SpeechSynthesisUtterance;
  return s && typeof ctor === "function" ? s : null;
}

/** True when the window offers speech synthesis. */
export function speechSupported(): boolean {
  return synth() !== null;
}

function voicesOf(s: Synth): SpeechSynthesisVoice[] {
  try {
    return Array.from(s.getVoices() ?? []);
  } catch {
    return [];
  }
}

/**
 * The platform's voices: none without speech synthesis; the list at once when it is not empty; otherwise
 * the list as it is at the first "voiceschanged" or after `waitMs`, whichever comes first.
 */
export function loadVoices(waitMs: number = VOICE_WAIT_MS): Promise<SpeechSynthesisVoice[]> {
  const s = synth();
  if (!s) return Promise.resolve([]);
  const now = voicesOf(s);
  if (now.length > 0) return Promise.resolve(now);
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      s.removeEventListener?.("voiceschanged", finish);
      resolve(voicesOf(s));
    };
    const timer = setTimeout(finish, waitMs);
    // Without the event (an older engine) only the timer ends the wait.
    if (typeof s.addEventListener === "function") s.addEventListener("voiceschanged", finish);
  });
}

/** The speech port of the player over the window's speech synthesis (null when there is none). */
export function platformSpeech(): SpeechPort<SpeechSynthesisVoice> | null {
  const s = synth();
  if (!s) return null;
  return {
    cancel: () => s.cancel(),
    pause: () => s.pause(),
    resume: () => s.resume(),
    speak: (turn: SpokenTurn<SpeechSynthesisVoice>) => {
      const u = new SpeechSynthesisUtterance(turn.text);
      if (turn.profile.voice) {
        u.voice = turn.profile.voice;
        u.lang = turn.profile.voice.lang;
      }
      u.rate = turn.profile.rate;
      u.pitch = turn.profile.pitch;
      // WebKit still counts the finished utterance as its current one while "end" is dispatched; a cancel
      // and speak made inside that handler (the player's auto-advance) lose the new utterance, which then
      // never reports its end. So the player hears both notifications in a task of their own.
      u.addEventListener("end", () => setTimeout(() => turn.onEnd(), 0));
      u.addEventListener("error", (e) => {
        const code = String((e as SpeechSynthesisErrorEvent).error ?? "");
        setTimeout(() => turn.onError(code), 0);
      });
      s.speak(u);
    },
  };
}
