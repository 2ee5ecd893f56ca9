// The generator form's fixed choices and the rule that turns the form into generation options.
import type { AspectRatio, Density, SlideGenerationOptions } from "../../api/types";
import type { SlideSettings } from "../../stores/settings";

export const DEFAULT_TONE = "professional, confident, and clear";
export const DEFAULT_AUDIENCE = "general audience";

export const TONE_PRESETS = [
  { id: "professional", label: "Professional", tone: DEFAULT_TONE },
  { id: "warm", label: "Warm narrative", tone: "warm, story-driven, written like a workshop facilitator opening a session" },
  { id: "punchy", label: "Punchy pitch", tone: "punchy, high-energy pitch deck — short sentences, bold claims, big numbers" },
  { id: "academic", label: "Academic", tone: "restrained, citation-led, careful with claims, prefers passive voice for findings" },
] as const;

export const DENSITIES: readonly { id: Density; label: string; hint: string }[] = [
  { id: "light", label: "Light", hint: "Lots of whitespace, fewer bullets — great for live talks." },
  { id: "balanced", label: "Balanced", hint: "Default. A reasonable amount of detail per slide." },
  { id: "dense", label: "Dense", hint: "More bullets, deeper detail — good for self-read decks." },
];

export const ASPECTS: readonly { id: AspectRatio; label: string; hint: string }[] = [
  { id: "widescreen16x9", label: "16:9", hint: "Standard widescreen" },
  { id: "standard4x3", label: "4:3", hint: "Older projectors / classrooms" },
  { id: "a4_portrait", label: "A4", hint: "Portrait handout" },
];

export const LANGUAGES = [
  ["auto", "Auto (match documents)"],
  ["en", "English"],
  ["id", "Bahasa Indonesia"],
  ["es", "Español"],
  ["fr", "Français"],
  ["de", "Deutsch"],
  ["ja", "日本語"],
  ["zh", "中文"],
] as const;

export const PHASES = [
  ["preparing", "Preparing"],
  ["outline", "Outlining"],
  ["content", "Writing slides"],
  ["imagery", "Imagery"],
  ["saving", "Saving"],
  ["done", "Done"],
] as const;

export function phasePosition(phase: string): number {
  return PHASES.findIndex(([id]) => id === phase);
}

export function phaseLabel(phase: string): string {
  return PHASES.find(([id]) => id === phase)?.[1] ?? phase;
}

export interface FormState {
  focus: string;
  audience: string;
  language: string;
  tonePreset: string; // a preset id or "custom"
  customTone: string;
  countMode: "auto" | "manual";
  count: number;
  aspect: AspectRatio;
  density: Density;
  themeId: string;
  includeDiagrams: boolean;
  includeImages: boolean;
}

export function initialForm(slides: Partial<SlideSettings> | undefined): FormState {
  const s = slides ?? {};
  return {
    focus: "",
    audience: s.default_audience ?? DEFAULT_AUDIENCE,
    language: "auto",
    tonePreset: "professional",
    customTone: "",
    countMode: "auto",
    count: s.default_slide_count ?? 12,
    aspect: (s.default_aspect_ratio as AspectRatio) ?? "widescreen16x9",
    density: (s.default_density as Density) ?? "balanced",
    themeId: s.default_theme_id ?? "minimal-light",
    includeDiagrams: s.default_include_diagrams ?? true,
    includeImages: s.default_include_image_suggestions ?? true,
  };
}

export function clampCount(n: number): number {
  return Math.min(30, Math.max(5, Math.round(Number.isFinite(n) ? n : 12)));
}

export function formToOptions(f: FormState): SlideGenerationOptions {
  const preset = TONE_PRESETS.find((t) => t.id === f.tonePreset);
  const tone = (f.tonePreset === "custom" ? f.customTone.trim() : (preset?.tone ?? "")) || DEFAULT_TONE;
  return {
    focus: f.focus.trim(),
    target_slides: f.countMode === "auto" ? null : clampCount(f.count),
    tone,
    audience: f.audience.trim() || DEFAULT_AUDIENCE,
    language: f.language,
    theme_id: f.themeId,
    aspect_ratio: f.aspect,
    density: f.density,
    include_diagrams: f.includeDiagrams,
    include_image_suggestions: f.includeImages,
  };
}
