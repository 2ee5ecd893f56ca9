// Small decks and a theme for the slide tests.
import type { Slide, SlideDeck, Theme } from "../api/types";

export const TEST_THEME: Theme = {
  id: "test-light",
  name: "Test light",
  description: "A plain light theme for tests.",
  built_in: true,
  palette: {
    bg: "#ffffff",
    fg: "#111827",
    muted: "#6b7280",
    primary: "#1d4ed8",
    accent: "#f59e0b",
    success: "#16a34a",
    warn: "#d97706",
    error: "#dc2626",
    bg_alt: "#f3f4f6",
  },
  typography: {
    heading_font: "Inter, sans-serif",
    body_font: "Inter, sans-serif",
    mono_font: "JetBrains Mono, monospace",
    scale: 1,
    heading_weight: 700,
    body_weight: 400,
  },
  spacing: { slide_padding_pct: 6, block_gap_pct: 2, radius_px: 8 },
  decoration: { title_accent: "underline", footer_rule: true, page_numbers: true, logo_url: null },
};

export function slide(id: string, title: string, extra: Partial<Slide> = {}): Slide {
  return {
    id,
    index: 0,
    layout: "title_and_content",
    blocks: [{ kind: "title", text: title, level: 1 }],
    speaker_notes: "",
    diagram: null,
    background: null,
    citations: [],
    status: { status: "ok" },
    ...extra,
  };
}

export function deck(slides: Slide[], extra: Partial<SlideDeck> = {}): SlideDeck {
  return {
    id: "d1",
    workspace_id: "w1",
    title: "Deck",
    subtitle: null,
    description: "",
    theme_id: "test-light",
    aspect_ratio: "widescreen16x9",
    language: "auto",
    audience: "general audience",
    slides: slides.map((s, i) => ({ ...s, index: i })),
    citations: [],
    user_prompt: "",
    generation_options: {
      focus: "",
      target_slides: null,
      tone: "professional, confident, and clear",
      audience: "general audience",
      language: "auto",
      theme_id: "test-light",
      aspect_ratio: "widescreen16x9",
      include_diagrams: true,
      include_image_suggestions: true,
      density: "balanced",
    },
    draft: false,
    version: 1,
    created_at: 1,
    updated_at: 1,
    ...extra,
  };
}
