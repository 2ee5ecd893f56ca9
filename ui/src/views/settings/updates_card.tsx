// The "Updates" card: the start-up check switch, "Check now" and the install button of a found update.
import { Download, RefreshCw } from "lucide-react";
import { useState } from "react";
import type { UpdateCheck } from "../../api/types";
import { Button } from "../../components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import type { AppSettings } from "../../stores/settings";
import { checkForUpdates, installUpdate } from "../../stores/settings_commands";
import { CheckField, useApplyEdit } from "./fields";

/** Where the update notice sends the user. */
export const UPDATES_CARD_ID = "settings-updates";

export function UpdatesCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [result, setResult] = useState<UpdateCheck | null>(null);

  const check = async () => {
    setChecking(true);
    setResult(await checkForUpdates());
    setChecking(false);
  };

  const install = async () => {
    setInstalling(true);
    await installUpdate();
    setInstalling(false);
  };

  return (
    <Card id={UPDATES_CARD_ID}>
      <CardHeader>
        <CardTitle>Updates</CardTitle>
        <CardDescription>
          Check for new versions of Veldaquist. Requires the updater endpoint to be configured at build time.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <CheckField
          label="Check on startup"
          checked={settings.updater?.check_on_startup === true}
          onChange={(on) => void applyEdit("updater.check_on_startup", on)}
          hint="Performs a single silent check after launch. No automatic install."
        />
        <div className="flex flex-wrap items-center gap-3">
          <Button variant="outline" size="sm" onClick={() => void check()} disabled={checking}>
            <RefreshCw className={cn(checking && "animate-spin")} aria-hidden />
            Check now
          </Button>
          {result?.error && (
            <span className="text-xs text-amber-700 dark:text-amber-400" data-testid="update-status">
              {result.error}
            </span>
          )}
          {result && !result.error && !result.available && (
            <span className="text-xs text-muted-foreground" data-testid="update-status">
              On v{result.current_version} (latest)
            </span>
          )}
          {result && !result.error && result.available && result.new_version && (
            <Button size="sm" onClick={() => void install()} disabled={installing}>
              <Download aria-hidden />
              Install v{result.new_version}
            </Button>
          )}
        </div>
      </CardContent>
    </Card>
  );
}
