// The "Slide generator" card: defaults pre-filled into the slide generator form.
import { useEffect, useId, useState } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import { Label } from "../../components/label";
import type { AppSettings, SlideSettings } from "../../stores/settings";
import { slideThemeChoices, type ThemeChoice } from "../../stores/settings_commands";
import { CheckField, NumberField, Segmented, TextSettingField, useApplyEdit } from "./fields";

export const FALLBACK_SLIDE_DEFAULTS: SlideSettings = {
  default_theme_id: "minimal-light",
  default_aspect_ratio: "widescreen16x9",
  default_slide_count: 12,
  default_density: "balanced",
  default_include_diagrams: true,
  default_include_image_suggestions: true,
  default_audience: "general",
  pptx_export_path: "",
  keep_history_versions: 20,
};

const ASPECTS = [
  { value: "widescreen16x9", label: "16:9" },
  { value: "standard4x3", label: "4:3" },
  { value: "a4_portrait", label: "A4" },
] as const;

const DENSITIES = [
  { value: "light", label: "Light" },
  { value: "balanced", label: "Balanced" },
  { value: "dense", label: "Dense" },
] as const;

export function SlidesCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const slides: SlideSettings = settings.slides
    ? { ...FALLBACK_SLIDE_DEFAULTS, ...settings.slides }
    : FALLBACK_SLIDE_DEFAULTS;
  const [themes, setThemes] = useState<ThemeChoice[] | null>(null);
  const themeId = useId();

  useEffect(() => {
    let alive = true;
    void slideThemeChoices().then((choices) => alive && setThemes(choices));
    return () => {
      alive = false;
    };
  }, []);

  return (
    <Card>
      <CardHeader>
        <CardTitle>Slide generator</CardTitle>
        <CardDescription>
          Defaults pre-filled into the slide generator form. Each setting is overridable per deck — the form on /slides
          reads from here.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-5">
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={themeId}>Default theme</Label>
          {themes === null ? (
            <span className="text-sm text-muted-foreground">Loading themes…</span>
          ) : themes.length === 0 ? (
            <span className="text-sm text-muted-foreground">No themes available.</span>
          ) : (
            <select
              id={themeId}
              value={slides.default_theme_id}
              onChange={(e) => void applyEdit("slides.default_theme_id", e.target.value)}
              className={cn(
                "h-9 w-full max-w-sm rounded-md border border-input bg-background px-3 text-sm shadow-low outline-none focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/25",
              )}
            >
              {!themes.some((t) => t.id === slides.default_theme_id) && (
                <option value={slides.default_theme_id}>{slides.default_theme_id}</option>
              )}
              {themes.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name}
                </option>
              ))}
            </select>
          )}
        </div>
        <div className="flex flex-wrap gap-6">
          <Segmented
            label="Default aspect ratio"
            options={ASPECTS}
            value={slides.default_aspect_ratio}
            onChange={(v) => void applyEdit("slides.default_aspect_ratio", v)}
          />
          <Segmented
            label="Default density"
            options={DENSITIES}
            value={slides.default_density}
            onChange={(v) => void applyEdit("slides.default_density", v)}
          />
        </div>
        <div className="grid gap-4 sm:grid-cols-2">
          <NumberField
            label="Default slide count"
            path="slides.default_slide_count"
            value={slides.default_slide_count}
            min={5}
            max={30}
          />
          {/* The deck store keeps between 1 and 50 snapshots; the stepper offers the same range. */}
          <NumberField
            label="History snapshots to keep"
            path="slides.keep_history_versions"
            value={slides.keep_history_versions}
            min={1}
            max={50}
          />
          <TextSettingField
            label="Default audience"
            path="slides.default_audience"
            value={slides.default_audience}
            placeholder="engineering leads / training cohort / …"
            commitOn="pause"
          />
          <TextSettingField
            label="Export path (optional)"
            path="slides.pptx_export_path"
            value={slides.pptx_export_path}
            placeholder="~/Documents/Decks (leave empty for system default)"
            commitOn="pause"
          />
        </div>
        <div className="flex flex-col gap-4">
          <CheckField
            label="Suggest diagrams by default"
            checked={slides.default_include_diagrams}
            onChange={(on) => void applyEdit("slides.default_include_diagrams", on)}
            hint="Mermaid diagrams for diagram-friendly slides."
          />
          <CheckField
            label="Suggest image queries by default"
            checked={slides.default_include_image_suggestions}
            onChange={(on) => void applyEdit("slides.default_include_image_suggestions", on)}
            hint="Search-query strings only — no auto-fetch."
          />
        </div>
      </CardContent>
    </Card>
  );
}
