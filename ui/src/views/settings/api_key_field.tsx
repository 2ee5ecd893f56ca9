// The API key of one provider: a hidden field with Show/Hide, Save, remove, the stored state and a link
// to the provider's key page. Key changes reload the settings so the presence shows everywhere.
import { Eye, EyeOff, ExternalLink, Trash2 } from "lucide-react";
import { useId, useState } from "react";
import type { ProviderInfo } from "../../api/providers";
import { Button } from "../../components/button";
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import { Tooltip } from "../../components/tooltip";
import { openOutside } from "../../stores/open_outside";
import { removeApiKeyWithNotice, saveApiKeyWithNotice, useSettingsStore } from "../../stores/settings";

export function ApiKeyField({ provider }: { provider: ProviderInfo }) {
  const id = useId();
  const present = useSettingsStore((s) => s.keysPresent[provider.id] === true);
  const [text, setText] = useState("");
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);

  const save = async () => {
    const key = text.trim();
    if (key === "" || busy) return;
    setBusy(true);
    if (await saveApiKeyWithNotice(provider.id, key)) setText("");
    setBusy(false);
  };

  const remove = async () => {
    setBusy(true);
    await removeApiKeyWithNotice(provider.id);
    setBusy(false);
  };

  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={id}>API Key</Label>
      <div className="flex gap-2">
        <div className="relative flex-1">
          <Input
            id={id}
            type={visible ? "text" : "password"}
            autoComplete="off"
            spellCheck={false}
            placeholder={present ? "•••••••• (key set, enter new to overwrite)" : "Paste your API key"}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
            }}
            className="pr-9 font-mono"
          />
          <button
            type="button"
            aria-label={visible ? "Hide" : "Show"}
            onClick={() => setVisible((v) => !v)}
            className="press absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-1 text-muted-foreground hover:text-foreground"
          >
            {visible ? <EyeOff className="size-4" aria-hidden /> : <Eye className="size-4" aria-hidden />}
          </button>
        </div>
        <Button onClick={() => void save()} disabled={busy || text.trim() === ""}>
          Save
        </Button>
        {present && (
          <Tooltip content="Remove key">
            <Button variant="outline" size="icon" aria-label="Remove key" onClick={() => void remove()} disabled={busy}>
              <Trash2 aria-hidden />
            </Button>
          </Tooltip>
        )}
      </div>
      <div className="flex items-center justify-between text-xs">
        {present ? (
          <span className="text-emerald-600 dark:text-emerald-400">Key stored in OS keychain</span>
        ) : (
          <span className="text-muted-foreground">No key set</span>
        )}
        {provider.apiKeyUrl && (
          <button
            type="button"
            onClick={() => openOutside(provider.apiKeyUrl)}
            className="inline-flex items-center gap-1 text-primary underline-offset-4 hover:underline"
          >
            Get a key <ExternalLink className="size-3" aria-hidden />
          </button>
        )}
      </div>
    </div>
  );
}
