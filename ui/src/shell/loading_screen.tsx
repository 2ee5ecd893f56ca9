// The window before the settings have arrived: "Loading…", or, after a failed load, the error with a
// "Retry" button so the program is not stuck until it is restarted.
import { RotateCw } from "lucide-react";
import { Button } from "../components/button";

export function LoadingScreen({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  if (error === null) {
    return (
      <div className="flex h-full items-center justify-center text-xs text-muted-foreground" role="status">
        Loading…
      </div>
    );
  }
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div role="alert" className="fade-in flex max-w-sm flex-col items-center gap-3 text-center">
        <div className="text-sm font-semibold">Failed to load settings</div>
        <div className="break-words text-xs text-muted-foreground">{error}</div>
        <Button variant="outline" size="sm" onClick={onRetry}>
          <RotateCw aria-hidden />
          Retry
        </Button>
      </div>
    </div>
  );
}
