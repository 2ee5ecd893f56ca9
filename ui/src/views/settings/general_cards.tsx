// The Retrieval, Appearance, Auto-watch and Quick-ask shortcut cards.
import { Monitor, Moon, Sun } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import { Button } from "../../components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import type { ThemeName } from "../../shell/theme";
import { useSettingsStore, type AppSettings } from "../../stores/settings";
import { CheckField, NumberField, Segmented, SettingsBox, useApplyEdit } from "./fields";

export function RetrievalCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const rag = settings.rag ?? {};
  return (
    <Card>
      <CardHeader>
        <CardTitle>Retrieval</CardTitle>
        <CardDescription>Tune how Veldaquist retrieves and assembles context.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="grid gap-4 sm:grid-cols-3">
          <NumberField label="Top K" path="rag.top_k" value={rag.top_k} min={1} max={50} />
          <NumberField
            label="Chunk size (chars)"
            path="rag.chunk_size_chars"
            value={rag.chunk_size_chars}
            min={256}
            max={8192}
            step={128}
          />
          <NumberField label="Overlap (%)" path="rag.chunk_overlap_pct" value={rag.chunk_overlap_pct} min={0} max={50} />
        </div>
        <SettingsBox className="flex flex-col gap-3">
          <div className="text-sm font-medium">Full-context mode</div>
          <p className="text-xs leading-relaxed text-muted-foreground">
            Char budget when a workspace is set to <strong className="text-foreground">Full context</strong> — the
            entire corpus is stuffed into the prompt up to this many characters. Default 400,000 ≈ 100K tokens,
            comfortably within Claude (200K) and GPT-4o (128K) context windows. Raise it for Gemini 1M+, lower it to cut
            cost per question.
          </p>
          <NumberField
            label="Max characters"
            path="rag.full_context_max_chars"
            value={rag.full_context_max_chars}
            min={1000}
            max={2000000}
            step={1000}
            className="sm:max-w-xs"
          />
        </SettingsBox>
        <SettingsBox className="flex flex-col gap-4">
          <CheckField
            label="Hybrid retrieval (BM25 + vector)"
            checked={rag.hybrid_enabled === true}
            onChange={(on) => void applyEdit("rag.hybrid_enabled", on)}
            hint="Blends keyword matching with semantic similarity using Reciprocal Rank Fusion. Better for queries with names, IDs, or exact phrases. Affects new searches; no re-index needed."
          />
          {rag.hybrid_enabled === true && (
            <div className="grid gap-4 pl-7 sm:grid-cols-2">
              <NumberField
                label="Candidate pool"
                path="rag.hybrid_pool"
                value={rag.hybrid_pool}
                min={rag.top_k ?? 1}
                max={200}
              />
              <NumberField label="RRF k" path="rag.rrf_k" value={rag.rrf_k} min={1} max={500} />
            </div>
          )}
        </SettingsBox>
      </CardContent>
    </Card>
  );
}

const THEMES: readonly { value: ThemeName; label: ReactNode }[] = [
  {
    value: "system",
    label: (
      <>
        <Monitor aria-hidden /> System
      </>
    ),
  },
  {
    value: "light",
    label: (
      <>
        <Sun aria-hidden /> Light
      </>
    ),
  },
  {
    value: "dark",
    label: (
      <>
        <Moon aria-hidden /> Dark
      </>
    ),
  },
];

export function AppearanceCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const applyTheme = useSettingsStore((s) => s.applyTheme);
  return (
    <Card>
      <CardHeader>
        <CardTitle>Appearance</CardTitle>
      </CardHeader>
      <CardContent>
        <Segmented
          label="Theme"
          options={THEMES}
          value={settings.ui?.theme ?? "system"}
          onChange={(theme) => {
            applyTheme(theme);
            void applyEdit("ui.theme", theme);
          }}
        />
      </CardContent>
    </Card>
  );
}

export function WatcherCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const enabled = settings.watcher?.enabled === true;
  return (
    <Card>
      <CardHeader>
        <CardTitle>Auto-watch workspaces</CardTitle>
        <CardDescription>
          Detect file changes and emit events. Optionally trigger an incremental re-index in the background.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <CheckField
          label="Enable file watcher"
          checked={enabled}
          onChange={(on) => void applyEdit("watcher.enabled", on)}
          hint="When off, you must manually click Re-index after editing files."
        />
        <CheckField
          label="Auto re-index on change"
          checked={settings.watcher?.auto_reindex === true}
          disabled={!enabled}
          onChange={(on) => void applyEdit("watcher.auto_reindex", on)}
          hint="Runs an incremental index pass ~2 seconds after the last change. Skips files whose hash hasn't moved."
        />
      </CardContent>
    </Card>
  );
}

export function HotkeyCard({ settings }: { settings: AppSettings }) {
  const id = useId();
  const applyEdit = useApplyEdit();
  const current = settings.quick_ask_hotkey ?? "";
  const [text, setText] = useState(current);
  useEffect(() => setText(current), [current]);
  const code = "rounded bg-muted px-1 py-0.5 font-mono text-[12px] text-foreground";
  return (
    <Card>
      <CardHeader>
        <CardTitle>Quick-ask shortcut</CardTitle>
        <CardDescription>
          Press this anywhere to pop the quick-ask window. Uses the accelerator format, e.g.{" "}
          <code className={code}>CmdOrCtrl+Shift+Space</code>. Empty string disables the shortcut.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        <Label htmlFor={id} className="sr-only">
          Shortcut
        </Label>
        <div className="flex gap-2">
          <Input
            id={id}
            value={text}
            placeholder="CmdOrCtrl+Shift+Space"
            spellCheck={false}
            className="max-w-sm font-mono text-[13px]"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && text.trim() !== current) void applyEdit("quick_ask_hotkey", text.trim());
            }}
          />
          <Button onClick={() => void applyEdit("quick_ask_hotkey", text.trim())} disabled={text === current}>
            Apply
          </Button>
          <Button
            variant="outline"
            onClick={() => {
              setText("");
              void applyEdit("quick_ask_hotkey", "");
            }}
          >
            Disable
          </Button>
        </div>
        <p className="text-xs text-muted-foreground">
          Examples: <code className={code}>CmdOrCtrl+Shift+Space</code>, <code className={code}>Alt+D</code>,{" "}
          <code className={code}>CmdOrCtrl+K</code>
        </p>
      </CardContent>
    </Card>
  );
}
