// The "Privacy" card: the local telemetry switch, the event count, the log viewer and Clear.
import { useCallback, useEffect, useState } from "react";
import { confirmAction } from "../../api/dialogs";
import type { TelemetryEvent } from "../../api/types";
import { Button } from "../../components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import type { AppSettings } from "../../stores/settings";
import { clearTelemetry, telemetryCount, telemetryLog } from "../../stores/settings_commands";
import { CheckField, useApplyEdit } from "./fields";

export const TELEMETRY_LOG_LIMIT = 50;

/** One log line: local time, kind, and the data as JSON when present. */
export function telemetryLine(event: TelemetryEvent): { time: string; kind: string; data: string | null } {
  const data = event.data === undefined || event.data === null ? null : JSON.stringify(event.data);
  return { time: new Date(event.ts).toLocaleString(), kind: event.kind, data };
}

export function PrivacyCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const enabled = settings.telemetry_enabled === true;
  const [count, setCount] = useState<number | null>(null);
  const [log, setLog] = useState<TelemetryEvent[] | null>(null);

  const refreshCount = useCallback(() => {
    setCount(null);
    void telemetryCount().then(setCount);
  }, []);

  useEffect(() => refreshCount(), [refreshCount, enabled]);

  const toggleLog = async () => {
    if (log !== null) {
      setLog(null);
      return;
    }
    const events = await telemetryLog(TELEMETRY_LOG_LIMIT);
    if (events !== null) setLog(events);
  };

  const clear = async () => {
    if (!(await confirmAction("Wipe all locally-stored telemetry events?"))) return;
    if (!(await clearTelemetry())) return;
    setLog((shown) => (shown === null ? null : []));
    refreshCount();
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Privacy</CardTitle>
        <CardDescription>
          Telemetry is local-only. Events are written to a JSONL file in your config folder; nothing leaves your
          machine.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <CheckField
          label="Record local telemetry"
          checked={enabled}
          onChange={(on) => void applyEdit("telemetry_enabled", on)}
          hint="Tracks events like 'ask', 'index_complete' — useful for debugging your own usage. No network calls."
        />
        <div className="flex flex-wrap items-center gap-3">
          <span className="text-sm tabular-nums text-muted-foreground" data-testid="telemetry-count">
            {count === null ? "Counting…" : `${count} stored events`}
          </span>
          <div className="ml-auto flex gap-2">
            <Button variant="outline" size="sm" onClick={() => void toggleLog()}>
              {log === null ? "View log" : "Hide log"}
            </Button>
            <Button variant="outline" size="sm" onClick={() => void clear()}>
              Clear
            </Button>
          </div>
        </div>
        {log !== null && (
          <div className="max-h-64 overflow-y-auto rounded-md border bg-muted/40 p-3 font-mono text-xs leading-relaxed">
            {log.length === 0 ? (
              <span className="text-muted-foreground">No events.</span>
            ) : (
              log.map((event, i) => {
                const line = telemetryLine(event);
                return (
                  <div key={i} className="break-all">
                    <span className="text-muted-foreground">{line.time}</span> <strong>{line.kind}</strong>
                    {line.data !== null && <span className="text-muted-foreground"> {line.data}</span>}
                  </div>
                );
              })
            )}
          </div>
        )}
      </CardContent>
    </Card>
  );
}
