// One picked provider in the onboarding's setup step: what it needs (address, API key, the model of each
// role it was picked for) and, after Finish, how each role's check went.
import { CircleCheck, CircleX, KeyRound } from "lucide-react";
import { useId } from "react";
import { providerById } from "../../api/providers";
import type { EnvironmentProbe } from "../../api/types";
import { Button } from "../../components/button";
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import { keyStored, setupAsks, type SetupCheck, type SetupSection } from "../../lib/setup_needs";
import type { AppSettings } from "../../stores/settings";
import { TextSettingField } from "../settings/fields";
import { ModelField } from "../settings/model_field";
import { PROVIDER_FORMS } from "../settings/provider_forms";

export interface ProviderSetupProps {
  section: SetupSection;
  settings: AppSettings | null;
  probe: EnvironmentProbe | null;
  keysPresent: Record<string, boolean>;
  keyText: string;
  onKeyText: (text: string) => void;
  onSaveKey: () => void;
  savingKey: boolean;
  /** This provider's check results after Finish; null before. */
  checks: SetupCheck[] | null;
  /** Called on every edit of one of this provider's fields, as it is typed. */
  onEdit: () => void;
}

const ROLE_NAMES = { chat: "chat", embed: "embeddings" } as const;

export function ProviderSetup(props: ProviderSetupProps) {
  const { section, settings, checks } = props;
  const id = section.provider;
  const entry = providerById(id);
  const label = entry?.label ?? id;
  const asks = setupAsks(id, section.roles);
  const form = PROVIDER_FORMS[id];
  const values = settings?.providers?.[id] ?? {};
  const prefix = `providers.${id}`;
  return (
    // Change events of every field below bubble here, keystroke by keystroke, so a check result that the
    // edit may have mended goes while the user types rather than when the field is left.
    <section className="flex flex-col gap-4 rounded-lg border bg-card p-4" data-setup-provider={id} onChange={props.onEdit}>
      <div className="text-sm font-semibold">
        {label}{" "}
        <span className="font-normal text-muted-foreground">
          for {section.roles.map((r) => ROLE_NAMES[r]).join(" and ")}
        </span>
      </div>
      {asks.address && (
        <div className="flex flex-col gap-1.5">
          <TextSettingField
            label={asks.address === "required" ? "Base URL (required)" : "Base URL"}
            path={`${prefix}.base_url`}
            value={values.base_url ?? ""}
            placeholder={asks.address === "required" ? "http://localhost:1234/v1" : form?.baseUrlPlaceholder}
            trim
            inputClassName="font-mono text-[13px]"
          />
          <p className="text-xs text-muted-foreground">
            {asks.address === "required"
              ? "The address of your server's OpenAI-compatible API, usually ending in /v1."
              : "Where the local server listens; change it only if you moved it."}
          </p>
        </div>
      )}
      {asks.key && (
        <KeyField
          label={label}
          required={asks.key === "required"}
          stored={keyStored(id, props.probe, props.keysPresent)}
          text={props.keyText}
          onText={props.onKeyText}
          onSave={props.onSaveKey}
          saving={props.savingKey}
        />
      )}
      {(asks.chatModel || asks.embedModel) && (
        <div className="grid gap-4 sm:grid-cols-2">
          {asks.chatModel && (
            <ModelField
              provider={id}
              kind="chat"
              label="Chat model"
              path={`${prefix}.chat_model`}
              value={values.chat_model ?? ""}
              placeholder={form?.chatPlaceholder}
            />
          )}
          {asks.embedModel && (
            <ModelField
              provider={id}
              kind="embed"
              label="Embedding model"
              path={`${prefix}.embed_model`}
              value={values.embed_model ?? ""}
              placeholder={form?.embedPlaceholder}
            />
          )}
        </div>
      )}
      {checks && checks.length > 0 && (
        <ul className="flex flex-col gap-1 border-t pt-3 text-xs" data-testid="setup-checks">
          {checks.map((c) => (
            <li key={c.role} className="flex items-start gap-1.5" data-check={`${c.role}:${c.ok ? "ok" : "failed"}`}>
              {c.ok ? (
                <CircleCheck className="mt-px size-3.5 shrink-0 text-emerald-600 dark:text-emerald-400" aria-hidden />
              ) : (
                <CircleX className="mt-px size-3.5 shrink-0 text-destructive" aria-hidden />
              )}
              <span className={c.ok ? "text-emerald-700 dark:text-emerald-400" : "break-words text-destructive"}>
                {c.role === "chat" ? "Chat" : "Embeddings"}: {c.ok ? `answered in ${c.detail}` : c.detail}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface KeyFieldProps {
  label: string;
  required: boolean;
  stored: boolean;
  text: string;
  onText: (text: string) => void;
  onSave: () => void;
  saving: boolean;
}

function KeyField({ label, required, stored, text, onText, onSave, saving }: KeyFieldProps) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1.5">
      {required && !stored && (
        <p className="text-sm leading-relaxed">
          Your selected provider <strong>{label}</strong> needs an API key. We store it in your OS keychain — never
          on disk in plain text.
        </p>
      )}
      <Label htmlFor={id}>{required ? "API key" : "API key (only if your server asks for one)"}</Label>
      <div className="flex gap-2">
        <Input
          id={id}
          type="password"
          autoComplete="off"
          spellCheck={false}
          placeholder={stored ? "•••••••• (key set, enter new to overwrite)" : "Paste key here"}
          value={text}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && text.trim() !== "" && !saving) onSave();
          }}
          className="font-mono"
        />
        <Button variant="outline" onClick={onSave} disabled={saving || text.trim() === ""}>
          <KeyRound aria-hidden />
          {saving ? "Saving…" : "Save key"}
        </Button>
      </div>
      <span className={stored ? "text-xs text-emerald-600 dark:text-emerald-400" : "text-xs text-muted-foreground"}>
        {stored ? "Key stored in OS keychain" : required ? "No key set" : "No key set (fine for a local server)"}
      </span>
    </div>
  );
}
