// The episode player's rules: one utterance per turn, auto-advance, the transport operations and the
// enablement of the player bar. Speech itself goes through a port (api/speech.ts in the window, a fake in
// tests), so these rules run without a platform.
import { PENDING_VOICES, type VoiceLike, type VoicePair, type VoiceProfile } from "./voices";

export type PlayerStatus = "idle" | "playing" | "paused" | "ended";

export interface PlayerState {
  status: PlayerStatus;
  /** 0-based position of the turn being (or last) spoken. */
  activeIndex: number;
  /** True when the platform offers no speech synthesis. */
  unsupported: boolean;
  /** Why speech stopped on its own (an engine error, no voice, nothing heard); null otherwise. */
  problem: string | null;
}

/** What the player reads of a turn. */
export interface PlayerTurn {
  speaker: string;
  text: string;
}

/** One utterance handed to the platform, with its two notifications. */
export interface SpokenTurn<V extends VoiceLike> {
  text: string;
  profile: VoiceProfile<V>;
  onEnd: () => void;
  /** `code` is the platform's error code ("interrupted", "canceled", "synthesis-failed", …). */
  onError: (code: string) => void;
}

/** The platform's speech as the player uses it. */
export interface SpeechPort<V extends VoiceLike> {
  speak(turn: SpokenTurn<V>): void;
  cancel(): void;
  pause(): void;
  resume(): void;
}

/** Error codes of an utterance that was cut off on purpose (cancelled or replaced); never a failure. */
const BENIGN_ERRORS = new Set(["interrupted", "canceled"]);

/** What the player says when the engine reports an error, by the platform's error code. */
const ERROR_PROBLEMS: Record<string, string> = {
  "audio-busy": "Speech stopped: the sound device is busy with another program.",
  "audio-hardware": "Speech stopped: no sound device could be opened.",
  "synthesis-unavailable": "Speech stopped: no speech engine is available.",
  "language-unavailable": "Speech stopped: no voice is installed for this language.",
  "voice-unavailable": "Speech stopped: the chosen voice is not available.",
  "text-too-long": "Speech stopped: this turn is too long for the speech engine.",
  "not-allowed": "Speech stopped: the window did not allow speech to start.",
};

export function speechErrorProblem(code: string): string {
  return ERROR_PROBLEMS[code] ?? `Speech stopped: the speech engine failed (${code || "no reason given"}).`;
}

export const NO_VOICE_PROBLEM = "Speech stopped: the speech engine has no voice installed.";
export const SILENT_PROBLEM =
  "Speech stopped: nothing was heard, the speech engine finished the turn at once. Check that a sound device is available.";

/**
 * A turn of this many characters or more takes seconds to say (about 70 ms a character at the player's
 * rates); an engine that reports it finished in under SILENT_MS_PER_CHAR a character, twice a normal
 * pace, spoke nothing. An engine with no sound device to play to finishes every utterance as soon as it
 * is synthesised, without an error: within milliseconds, or some 10 to 20 ms a character on a busy
 * machine (measured with the window's engine).
 */
const SILENT_CHECK_MIN_CHARS = 25;
const SILENT_MS_PER_CHAR = 35;

/**
 * Plays a list of turns through a speech port. Not thread-safe; one owner (the player hook) at a time.
 * `onChange` hears every change of the observable state.
 */
export class SpeechPlayer<V extends VoiceLike = VoiceLike> {
  private turns: readonly PlayerTurn[] = [];
  private voices: VoicePair<V> = PENDING_VOICES;
  private state: PlayerState;
  /** The utterance spoken last; a notification of any other utterance is stale and ignored. */
  private current: object | null = null;

  /** Voices were listed and there were none. */
  private voiceless = false;

  constructor(
    private readonly port: SpeechPort<V> | null,
    private onChange: (state: PlayerState) => void = () => undefined,
    /** Milliseconds from any fixed point (the page's clock; tests give their own). */
    private readonly now: () => number = () => performance.now(),
  ) {
    this.state = { status: "idle", activeIndex: 0, unsupported: port === null, problem: null };
  }

  get snapshot(): PlayerState {
    return this.state;
  }

  listen(onChange: (state: PlayerState) => void): void {
    this.onChange = onChange;
  }

  /** The chosen voices; `available` false when the platform listed none, so nothing can be spoken. */
  setVoices(voices: VoicePair<V>, available = true): void {
    this.voices = voices;
    this.voiceless = !available;
    if (this.voiceless && (this.state.status === "playing" || this.state.status === "paused")) {
      this.halt(NO_VOICE_PROBLEM);
    }
  }

  /** A new turn list (another episode): speech stops and the player is idle at the first turn. */
  setTurns(turns: readonly PlayerTurn[]): void {
    if (turns === this.turns) return;
    this.turns = turns;
    this.silence();
    this.update({ status: "idle", activeIndex: 0, problem: null });
  }

  /** The player is going away: speech stops, later notifications are ignored. */
  dispose(): void {
    this.silence();
  }

  play(): void {
    const count = this.turns.length;
    if (count === 0) return;
    this.speak(this.state.activeIndex < count ? this.state.activeIndex : 0);
  }

  pause(): void {
    // Only speech that is playing can be paused; anything else would leave a "paused" player with
    // nothing to resume.
    if (!this.port || this.state.status !== "playing") return;
    this.port.pause();
    this.update({ status: "paused" });
  }

  resume(): void {
    if (this.port && this.state.status === "paused") {
      this.port.resume();
      this.update({ status: "playing" });
      return;
    }
    this.play();
  }

  stop(): void {
    this.silence();
    this.update({ status: "idle", activeIndex: 0, problem: null });
  }

  jumpTo(k: number): void {
    const count = this.turns.length;
    if (count === 0) return;
    this.speak(Math.min(Math.max(k, 0), count - 1));
  }

  next(): void {
    if (this.state.activeIndex >= this.turns.length - 1) return;
    this.jumpTo(this.state.activeIndex + 1);
  }

  prev(): void {
    if (this.state.activeIndex <= 0) return;
    this.jumpTo(this.state.activeIndex - 1);
  }

  private speak(i: number): void {
    const port = this.port;
    if (!port) return;
    const turns = this.turns;
    if (i < 0 || i >= turns.length) {
      this.update({ status: "ended" });
      return;
    }
    this.silence();
    if (this.voiceless) {
      this.update({ status: "idle", activeIndex: i, problem: NO_VOICE_PROBLEM });
      return;
    }
    const utterance = {};
    this.current = utterance;
    const turn = turns[i];
    const profile = turn.speaker === "host" ? this.voices.host : this.voices.expert;
    this.update({ status: "playing", activeIndex: i, problem: null });
    const startedAt = this.now();
    const spoken: SpokenTurn<V> = {
      text: turn.text,
      profile,
      onEnd: () => {
        if (this.current !== utterance) return;
        const chars = turn.text.length;
        if (chars >= SILENT_CHECK_MIN_CHARS && this.now() - startedAt < chars * SILENT_MS_PER_CHAR) {
          this.halt(SILENT_PROBLEM);
          return;
        }
        this.current = null;
        if (i + 1 >= turns.length) this.update({ status: "ended", activeIndex: i });
        else this.speak(i + 1);
      },
      onError: (code) => {
        if (this.current !== utterance || BENIGN_ERRORS.has(code)) return;
        this.halt(speechErrorProblem(code));
      },
    };
    try {
      port.speak(spoken);
    } catch {
      spoken.onError("synthesis-failed");
    }
  }

  /**
   * Cancels whatever the platform speaks. The current utterance is forgotten first, so the cancelled
   * one's own end or error notification (some engines send it at once) cannot advance or stop the next.
   * An engine that was paused is resumed too: a cancel alone leaves some engines paused for the next
   * utterance.
   */
  private silence(): void {
    this.current = null;
    if (!this.port) return;
    this.port.cancel();
    if (this.state.status === "paused") this.port.resume();
  }

  /** Speech stopped on its own: the engine is silenced, the player idle on the same turn, saying why. */
  private halt(problem: string): void {
    this.silence();
    this.update({ status: "idle", problem });
  }

  private update(change: Partial<PlayerState>): void {
    const next = { ...this.state, ...change };
    if (
      next.status === this.state.status &&
      next.activeIndex === this.state.activeIndex &&
      next.problem === this.state.problem
    )
      return;
    this.state = next;
    this.onChange(next);
  }
}

/** What the player bar shows and allows, from the player's state and the number of turns. */
export interface PlayerControls {
  prevDisabled: boolean;
  main: "play" | "pause" | "resume";
  mainDisabled: boolean;
  nextDisabled: boolean;
  stopDisabled: boolean;
  /** 1-based position shown as "{position} / {count}". */
  position: number;
  /** Filled width of the progress bar, 0 to 100. */
  percent: number;
}

export function playerControls(state: PlayerState, count: number): PlayerControls {
  const disabled = state.unsupported || count === 0;
  const atStart = state.activeIndex === 0 && state.status === "idle";
  const atEnd = state.activeIndex >= count - 1 && state.status === "ended";
  const main = state.status === "playing" ? "pause" : state.status === "paused" ? "resume" : "play";
  // With no turns "0 / 0" rather than "1 / 0".
  const position = count === 0 ? 0 : state.activeIndex + 1;
  return {
    prevDisabled: disabled || atStart,
    main,
    mainDisabled: main === "play" ? disabled || atEnd : disabled,
    nextDisabled: disabled || atEnd,
    stopDisabled: disabled || (atStart && state.status !== "playing" && state.status !== "paused"),
    position,
    percent: count === 0 ? 0 : (position / count) * 100,
  };
}
