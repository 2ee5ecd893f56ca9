// The generation form's rules: tone presets, the target-turns field and its listening-time hint, and the
// phases of a running generation.

export type TonePresetId = "default" | "fast" | "deep";

export interface TonePreset {
  id: TonePresetId;
  label: string;
  /** Shown as the preset's tooltip. */
  description: string;
  /** What is sent as `tone`. */
  tone: string;
}

export const TONE_PRESETS: readonly TonePreset[] = [
  {
    id: "default",
    label: "Friendly & curious",
    description: "Warm, like NPR's Planet Money. The default.",
    tone: "friendly, curious, and engaging — like NPR's Planet Money",
  },
  {
    id: "fast",
    label: "Punchy explainer",
    description: "Tight, fast-paced, every sentence earns its keep.",
    tone: "punchy explainer style, tight pacing, no filler",
  },
  {
    id: "deep",
    label: "Long-form deep dive",
    description: "Reflective, room to wander, like a research diary.",
    tone: "long-form deep dive, reflective, willing to wander between ideas",
  },
];

export function tonePreset(id: TonePresetId): TonePreset {
  return TONE_PRESETS.find((p) => p.id === id) ?? TONE_PRESETS[0];
}

export const MIN_TURNS = 8;
export const MAX_TURNS = 32;
export const DEFAULT_TURNS = 18;

/**
 * The committed value of the target-turns field: the typed number clamped to 8..32, where an empty or
 * non-numeric entry (or 0) counts as 18. A fraction is rounded, as the back end takes whole turns only.
 */
export function commitTargetTurns(text: string): number {
  const trimmed = text.trim();
  const n = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(n) || n === 0) return DEFAULT_TURNS;
  return Math.min(MAX_TURNS, Math.max(MIN_TURNS, Math.round(n)));
}

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** "Roughly {a}–{b} min listen." with a = n × 0.5 and b = n × 0.7, each rounded halves up. */
export function listenHint(turns: number): string {
  return `Roughly ${roundHalfUp(turns * 0.5)}–${roundHalfUp(turns * 0.7)} min listen.`;
}

export const PHASES = ["preparing", "outline", "dialogue", "saving", "done"] as const;

const PHASE_LABELS: Record<string, string> = {
  preparing: "Preparing",
  outline: "Outlining",
  dialogue: "Writing",
  saving: "Saving",
  done: "Done",
};

/** The badge label of a phase; an unknown phase is shown as it came. */
export function phaseLabel(phase: string): string {
  return PHASE_LABELS[phase] ?? phase;
}

/** Which of the four segments (preparing, outline, dialogue, saving) are filled for a phase. */
export function phaseSegments(phase: string): boolean[] {
  const at = (PHASES as readonly string[]).indexOf(phase);
  return [0, 1, 2, 3].map((i) => at >= 0 && i <= at);
}
