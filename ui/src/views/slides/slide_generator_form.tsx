// SlideGeneratorForm: the card that starts a deck generation and shows the running one's progress.
import { Image, Loader2, Network, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import type { Theme } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import { Input, Textarea } from "../../components/input";
import { Label } from "../../components/label";
import type { SlidesInflight } from "../../stores/slides";
import type { SlideSettings } from "../../stores/settings";
import {
  ASPECTS,
  DENSITIES,
  formToOptions,
  initialForm,
  LANGUAGES,
  phaseLabel,
  phasePosition,
  PHASES,
  TONE_PRESETS,
  type FormState,
} from "./generator_options";
import { ThemeGallery } from "./theme_gallery";
import type { SlideGenerationOptions } from "../../api/types";

export interface SlideGeneratorFormProps {
  defaults: Partial<SlideSettings> | undefined;
  themes: Theme[] | null;
  inflight: SlidesInflight | null;
  disabledReason: string | null;
  /** Settles when the generation has started or failed to; the form takes no second submit before. */
  onSubmit: (options: SlideGenerationOptions) => Promise<unknown>;
  onCancel: () => void;
}

function Pill({ selected, title, onClick, disabled, children }: { selected: boolean; title?: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        "rounded-full border px-3 py-1 text-xs transition-colors disabled:opacity-50",
        selected ? "border-primary bg-primary/10 text-primary" : "hover:bg-accent/50",
      )}
    >
      {children}
    </button>
  );
}

export function SlideGeneratorForm({ defaults, themes, inflight, disabledReason, onSubmit, onCancel }: SlideGeneratorFormProps) {
  const [form, setForm] = useState<FormState>(() => initialForm(defaults));
  const [themePicked, setThemePicked] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  // Set at once, before React draws the disabled button: a double click sends one request.
  const submittingNow = useRef(false);
  const busy = inflight !== null;
  const set = <K extends keyof FormState>(key: K, value: FormState[K]) => setForm((f) => ({ ...f, [key]: value }));

  const defaultTheme = defaults?.default_theme_id;
  useEffect(() => {
    if (!themePicked && defaultTheme) setForm((f) => ({ ...f, themeId: defaultTheme }));
  }, [defaultTheme, themePicked]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || disabledReason || submittingNow.current) return;
    submittingNow.current = true;
    setSubmitting(true);
    try {
      await onSubmit(formToOptions(form));
    } finally {
      submittingNow.current = false;
      setSubmitting(false);
    }
  };
  const position = inflight ? phasePosition(inflight.phase) : -1;
  const density = DENSITIES.find((d) => d.id === form.density);

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">
          <Sparkles className="h-4 w-4" /> Generate a new deck
        </CardTitle>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)} aria-label="Generate a new deck">
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="slides-focus">Focus (optional)</Label>
            <Textarea
              id="slides-focus"
              rows={3}
              disabled={busy}
              value={form.focus}
              placeholder="e.g. summarise the methodology section and call out where the experiments disagree"
              onChange={(e) => set("focus", e.target.value)}
            />
            <p className="text-xs text-muted-foreground">Leave empty for a general overview of the workspace.</p>
          </div>
          {/* The language list takes the width of its longest label; the audience field the rest. */}
          <div className="grid grid-cols-[minmax(0,1fr)_auto] gap-3">
            <div className="flex min-w-0 flex-col gap-1.5">
              <Label htmlFor="slides-audience">Audience</Label>
              <Input
                id="slides-audience"
                disabled={busy}
                value={form.audience}
                placeholder="engineering leads"
                onChange={(e) => set("audience", e.target.value)}
              />
            </div>
            <div className="flex flex-col gap-1.5">
              <Label htmlFor="slides-language">Language</Label>
              <select
                id="slides-language"
                disabled={busy}
                value={form.language}
                onChange={(e) => set("language", e.target.value)}
                className="h-9 rounded-md border border-input bg-background px-2 text-sm"
              >
                {LANGUAGES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label>Tone</Label>
            <div className="flex flex-wrap gap-1.5">
              {TONE_PRESETS.map((t) => (
                <Pill key={t.id} selected={form.tonePreset === t.id} title={t.tone} disabled={busy} onClick={() => set("tonePreset", t.id)}>
                  {t.label}
                </Pill>
              ))}
              <Pill selected={form.tonePreset === "custom"} disabled={busy} onClick={() => set("tonePreset", "custom")}>
                Custom…
              </Pill>
            </div>
            {form.tonePreset === "custom" && (
              <Input
                disabled={busy}
                value={form.customTone}
                placeholder="describe the tone you want"
                onChange={(e) => set("customTone", e.target.value)}
              />
            )}
          </div>
          <div className="flex flex-col gap-1.5">
            <div className="flex items-center justify-between">
              <Label htmlFor="slides-count">Slide count</Label>
              <span className="text-xs text-muted-foreground" data-testid="slide-count-value">
                {form.countMode === "auto" ? "Auto" : form.count}
              </span>
            </div>
            <div className="flex gap-1.5">
              <Pill selected={form.countMode === "auto"} title="Let the outline pass pick a count that fits the source" disabled={busy} onClick={() => set("countMode", "auto")}>
                Auto
              </Pill>
              <Pill selected={form.countMode === "manual"} title="Pick an exact slide count" disabled={busy} onClick={() => set("countMode", "manual")}>
                Set manually
              </Pill>
            </div>
            {form.countMode === "manual" && (
              <input
                id="slides-count"
                type="range"
                min={5}
                max={30}
                step={1}
                disabled={busy}
                value={Math.min(30, Math.max(5, form.count))}
                onChange={(e) => set("count", Number(e.target.value))}
              />
            )}
            <p className="text-xs text-muted-foreground">
              {form.countMode === "manual"
                ? "Generation cost scales roughly linearly with slide count."
                : "The outline pass picks a count based on how much distinct material your sources contain (typically 6–30)."}
            </p>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label>Aspect ratio</Label>
            <div className="grid grid-cols-3 gap-2">
              {ASPECTS.map((a) => (
                <button
                  key={a.id}
                  type="button"
                  disabled={busy}
                  aria-pressed={form.aspect === a.id}
                  onClick={() => set("aspect", a.id)}
                  className={cn(
                    "flex flex-col items-center rounded-md border px-2 py-1.5 text-sm disabled:opacity-50",
                    form.aspect === a.id && "border-primary ring-1 ring-primary",
                  )}
                >
                  {a.label}
                  <span className="text-[10px] text-muted-foreground">{a.hint}</span>
                </button>
              ))}
            </div>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label>Density</Label>
            <div className="flex gap-1.5">
              {DENSITIES.map((d) => (
                <Pill key={d.id} selected={form.density === d.id} title={d.hint} disabled={busy} onClick={() => set("density", d.id)}>
                  {d.label}
                </Pill>
              ))}
            </div>
            <p className="text-xs text-muted-foreground">{density?.hint}</p>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label>Theme</Label>
            <ThemeGallery
              themes={themes}
              value={form.themeId}
              disabled={busy}
              onPick={(id) => {
                setThemePicked(true);
                set("themeId", id);
              }}
            />
          </div>
          <div className="grid grid-cols-2 gap-2">
            <label className="flex cursor-pointer items-start gap-2 rounded-md border p-2 text-sm">
              <input type="checkbox" disabled={busy} checked={form.includeDiagrams} onChange={(e) => set("includeDiagrams", e.target.checked)} />
              <span>
                <span className="flex items-center gap-1 font-medium">
                  <Network className="h-3.5 w-3.5" /> Suggest diagrams
                </span>
                <span className="text-xs text-muted-foreground">Mermaid diagrams for flowchart-friendly slides.</span>
              </span>
            </label>
            <label className="flex cursor-pointer items-start gap-2 rounded-md border p-2 text-sm">
              <input type="checkbox" disabled={busy} checked={form.includeImages} onChange={(e) => set("includeImages", e.target.checked)} />
              <span>
                <span className="flex items-center gap-1 font-medium">
                  <Image className="h-3.5 w-3.5" /> Suggest image queries
                </span>
                <span className="text-xs text-muted-foreground">Search-query strings only — no auto-fetch.</span>
              </span>
            </label>
          </div>
          {disabledReason && !busy && (
            <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs text-amber-700 dark:text-amber-300">
              {disabledReason}
            </div>
          )}
          {inflight && (
            <div className="flex flex-col gap-2 rounded-md border p-3" data-testid="slides-progress">
              <div className="flex items-center gap-2 text-sm">
                <Loader2 className="h-4 w-4 animate-spin" />
                <span className="flex-1 truncate">{inflight.message}</span>
                <Badge variant="secondary">{phaseLabel(inflight.phase)}</Badge>
              </div>
              <div className="grid grid-cols-5 gap-1">
                {PHASES.slice(0, 5).map(([id], i) => (
                  <div
                    key={id}
                    data-segment={id}
                    data-filled={i <= position ? "1" : "0"}
                    className={cn("h-1.5 rounded-full", i <= position ? "bg-primary" : "bg-secondary")}
                  />
                ))}
              </div>
              {inflight.outline.length > 0 && (
                <p className="text-xs text-muted-foreground">Outline locked: {inflight.outline.length} slides</p>
              )}
            </div>
          )}
          <div className="flex justify-end">
            {busy ? (
              <Button type="button" variant="outline" onClick={onCancel}>
                <X /> Cancel
              </Button>
            ) : (
              <Button type="submit" disabled={disabledReason !== null || submitting}>
                <Sparkles /> Generate deck
              </Button>
            )}
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
