// "Test connection" for one provider and mode: a spinner while running, then the latency or the error.
import { CircleCheck, CircleX, Loader2, Plug } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/button";
import { testProvider, type ProviderOutcome } from "../../stores/settings_commands";

export function TestButton({ provider, mode, showMode }: { provider: string; mode: "chat" | "embed"; showMode?: boolean }) {
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<ProviderOutcome | null>(null);

  const run = async () => {
    setRunning(true);
    setOutcome(await testProvider(provider, mode));
    setRunning(false);
  };

  const icon = running ? (
    <Loader2 className="animate-spin" aria-hidden />
  ) : outcome?.ok === true ? (
    <CircleCheck className="text-emerald-600 dark:text-emerald-400" aria-hidden />
  ) : outcome?.ok === false ? (
    <CircleX className="text-destructive" aria-hidden />
  ) : (
    <Plug aria-hidden />
  );

  return (
    <div className="flex min-w-0 items-center gap-3" data-test-mode={mode}>
      {showMode && (
        <span className="w-20 text-xs text-muted-foreground">{mode === "chat" ? "Chat" : "Embeddings"}</span>
      )}
      <Button variant="outline" size="sm" onClick={() => void run()} disabled={running}>
        {icon}
        Test connection
      </Button>
      {!running && outcome?.ok === true && (
        <span className="text-xs font-medium tabular-nums text-emerald-600 dark:text-emerald-400" data-testid="test-latency">
          {outcome.latency ?? 0}ms
        </span>
      )}
      {!running && outcome?.ok === false && (
        <span className="min-w-0 truncate text-xs text-destructive" title={outcome.error} data-testid="test-error">
          {outcome.error}
        </span>
      )}
    </div>
  );
}
