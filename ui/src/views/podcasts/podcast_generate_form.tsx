// PodcastGenerateForm: focus, tone, target turns, the reason generation is unavailable, the progress of a
// running generation and its Cancel. The target-turns field is clamped when it is committed (leaving it,
// Enter, submit), so a value like 20 can be typed digit by digit.
import { LoaderCircle, Sparkles, X } from "lucide-react";
import { useState, type FormEvent } from "react";
import type { PodcastOptions } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import { Input, Textarea } from "../../components/input";
import { Label } from "../../components/label";
import {
  commitTargetTurns,
  DEFAULT_TURNS,
  listenHint,
  MAX_TURNS,
  MIN_TURNS,
  phaseLabel,
  phaseSegments,
  TONE_PRESETS,
  tonePreset,
  type TonePresetId,
} from "../../lib/podcast_form";
import type { PodcastInflight } from "../../stores/podcasts";

export interface PodcastGenerateFormProps {
  inflight: PodcastInflight | null;
  /** Why generation is unavailable (shown in the amber box), or null. */
  disabledReason: string | null;
  onGenerate: (options: PodcastOptions) => Promise<unknown>;
  onCancel: () => void;
}

export function PodcastGenerateForm({ inflight, disabledReason, onGenerate, onCancel }: PodcastGenerateFormProps) {
  const [focus, setFocus] = useState("");
  const [tone, setTone] = useState<TonePresetId>("default");
  const [turnsText, setTurnsText] = useState(String(DEFAULT_TURNS));
  const [submitting, setSubmitting] = useState(false);
  const busy = inflight !== null;

  const commitTurns = () => {
    const n = commitTargetTurns(turnsText);
    setTurnsText(String(n));
    return n;
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const target_turns = commitTurns();
    if (busy || disabledReason !== null || submitting) return;
    setSubmitting(true);
    try {
      await onGenerate({ focus: focus.trim(), tone: tonePreset(tone).tone, target_turns, language: "auto" });
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Card>
      <CardHeader className="pb-3">
        <CardTitle className="flex items-center gap-2 text-sm">
          <Sparkles className="size-4 text-primary" /> Generate a new episode
        </CardTitle>
      </CardHeader>
      <CardContent>
        <form
          className="flex flex-col gap-4"
          noValidate // out-of-range turns are clamped on submit, not refused
          onSubmit={(e) => void submit(e)}
          aria-label="Generate a new episode"
        >
          <div className="flex flex-col gap-1.5">
            <Label htmlFor="podcast-focus">Focus (optional)</Label>
            <Textarea
              id="podcast-focus"
              rows={3}
              value={focus}
              disabled={busy}
              onChange={(e) => setFocus(e.target.value)}
              placeholder="e.g. compare the methodology sections and call out where they disagree"
              className="resize-none"
            />
            <p className="text-xs text-muted-foreground">Leave empty for a general overview of the workspace.</p>
          </div>

          <div className="flex flex-col gap-1.5">
            <Label id="podcast-tone-label">Tone</Label>
            <div className="flex flex-wrap gap-1.5" role="group" aria-labelledby="podcast-tone-label">
              {TONE_PRESETS.map((p) => {
                const selected = p.id === tone;
                return (
                  <button
                    key={p.id}
                    type="button"
                    title={p.description}
                    aria-pressed={selected}
                    disabled={busy}
                    onClick={() => setTone(p.id)}
                    className={cn(
                      "press rounded-full border px-3 py-1 text-xs font-medium disabled:pointer-events-none disabled:opacity-50",
                      selected
                        ? "border-primary bg-primary/10 text-primary"
                        : "border-input text-muted-foreground hover:bg-accent hover:text-accent-foreground",
                    )}
                  >
                    {p.label}
                  </button>
                );
              })}
            </div>
          </div>

          <div className="flex flex-col gap-1.5">
            <Label htmlFor="podcast-target">Target turns</Label>
            <Input
              id="podcast-target"
              type="number"
              inputMode="numeric"
              min={MIN_TURNS}
              max={MAX_TURNS}
              value={turnsText}
              disabled={busy}
              onChange={(e) => setTurnsText(e.target.value)}
              onBlur={commitTurns}
              onKeyDown={(e) => {
                // Enter settles the number; it does not start a generation from this field.
                if (e.key === "Enter") {
                  e.preventDefault();
                  commitTurns();
                }
              }}
              className="w-24 tabular-nums"
            />
            <p className="text-xs text-muted-foreground" data-testid="podcast-listen-hint">
              {listenHint(commitTargetTurns(turnsText))}
            </p>
          </div>

          {disabledReason !== null && !busy && (
            <div
              role="note"
              className="rounded-md border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-xs text-amber-800 dark:text-amber-300"
            >
              {disabledReason}
            </div>
          )}

          {inflight && <GenerationProgress inflight={inflight} />}

          <div className="flex justify-end">
            {busy ? (
              <Button variant="outline" onClick={onCancel}>
                <X /> Cancel
              </Button>
            ) : (
              <Button type="submit" disabled={disabledReason !== null || submitting}>
                <Sparkles /> Generate episode
              </Button>
            )}
          </div>
        </form>
      </CardContent>
    </Card>
  );
}

function GenerationProgress({ inflight }: { inflight: PodcastInflight }) {
  const segments = phaseSegments(inflight.phase);
  return (
    <div className="flex flex-col gap-2 rounded-lg border bg-muted/40 p-3" data-testid="podcast-progress">
      <div className="flex items-center gap-2">
        <LoaderCircle className="size-4 shrink-0 animate-spin text-primary" aria-hidden />
        <span className="min-w-0 flex-1 truncate text-sm" title={inflight.message}>
          {inflight.message}
        </span>
        <Badge variant="secondary" data-testid="podcast-phase">
          {phaseLabel(inflight.phase)}
        </Badge>
      </div>
      <div className="grid grid-cols-4 gap-1" aria-hidden>
        {segments.map((filled, i) => (
          <div
            key={i}
            data-filled={filled}
            className={cn("h-1.5 rounded-full transition-colors", filled ? "bg-primary" : "bg-secondary")}
          />
        ))}
      </div>
    </div>
  );
}
