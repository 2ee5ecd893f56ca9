// The "Active providers" pickers and the "Providers" card with one tab of fields per provider.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { PROVIDERS, providerById, type ProviderInfo } from "../../api/providers";
import { Badge } from "../../components/badge";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../components/tabs";
import type { AppSettings } from "../../stores/settings";
import { ApiKeyField } from "./api_key_field";
import { TextSettingField, useApplyEdit } from "./fields";
import { ModelField } from "./model_field";
import { PROVIDER_FORMS, type TextPart } from "./provider_forms";
import { TestButton } from "./test_button";

export function ActiveProvidersCard({ settings }: { settings: AppSettings }) {
  const applyEdit = useApplyEdit();
  return (
    <Card>
      <CardHeader>
        <CardTitle>Active providers</CardTitle>
        <CardDescription>Choose which provider handles chat and embeddings. They can differ.</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-6 lg:grid-cols-2">
        <ProviderPicker
          title="Chat"
          providers={PROVIDERS}
          current={settings.active_chat_provider}
          onPick={(id) => void applyEdit("active_chat_provider", id)}
        />
        <ProviderPicker
          title="Embeddings"
          providers={PROVIDERS.filter((p) => p.hasEmbeddings)}
          current={settings.active_embed_provider}
          onPick={(id) => void applyEdit("active_embed_provider", id)}
        />
      </CardContent>
    </Card>
  );
}

function ProviderPicker(props: {
  title: string;
  providers: readonly ProviderInfo[];
  current: string | undefined;
  onPick: (id: string) => void;
}) {
  return (
    <div className="flex flex-col gap-2">
      <div className="text-xs font-semibold uppercase tracking-wider text-muted-foreground">{props.title}</div>
      <div role="group" aria-label={props.title} className="grid grid-cols-2 gap-2">
        {props.providers.map((p) => {
          const active = p.id === props.current;
          return (
            <button
              key={p.id}
              type="button"
              aria-pressed={active}
              onClick={() => props.onPick(p.id)}
              className={cn(
                "press flex flex-col items-start gap-1 rounded-lg border p-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring",
                active
                  ? "border-primary bg-primary/[0.06] shadow-low ring-1 ring-primary/40"
                  : "bg-background hover:border-foreground/15 hover:bg-accent/50",
              )}
            >
              <span className="flex w-full items-start gap-2">
                <span className={cn("min-w-0 text-sm font-medium leading-5", active && "text-primary")}>{p.label}</span>
                {p.needsApiKey && (
                  <Badge variant="outline" className="ml-auto mt-0.5 shrink-0 px-1.5 py-0 text-[10px] font-semibold">
                    BYOK
                  </Badge>
                )}
              </span>
              <span className="line-clamp-2 text-xs text-muted-foreground">{p.description}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** The tab the Providers card shows: the active chat provider's, or the first one for an unknown name. */
export function providerTabFor(activeChatProvider: string | undefined): string {
  return providerById(activeChatProvider)?.id ?? PROVIDERS[0].id;
}

/** Scrolls the tab strip (only it, never the page) so its selected tab is wholly in view. */
export function keepSelectedTabInView(strip: HTMLElement | null): void {
  const tab = strip?.querySelector<HTMLElement>('[role="tab"][data-state="active"]');
  if (!strip || !tab) return;
  const box = strip.getBoundingClientRect();
  const at = tab.getBoundingClientRect();
  const margin = 8;
  if (at.left < box.left) strip.scrollLeft -= box.left - at.left + margin;
  else if (at.right > box.right) strip.scrollLeft += at.right - box.right + margin;
}

export function ProvidersCard({ settings }: { settings: AppSettings }) {
  // Opens on the active chat provider and follows it when another is picked above.
  const active = providerTabFor(settings.active_chat_provider);
  const [tab, setTab] = useState(active);
  useEffect(() => setTab(active), [active]);
  const strip = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => keepSelectedTabInView(strip.current), [tab]);
  return (
    <Card>
      <CardHeader>
        <CardTitle>Providers</CardTitle>
        <CardDescription>Configure each provider's models, endpoint, and key.</CardDescription>
      </CardHeader>
      <CardContent>
        <Tabs value={tab} onValueChange={setTab}>
          <div ref={strip} className="-mx-1 overflow-x-auto px-1 pb-1" data-testid="provider-tab-strip">
            <TabsList>
              {PROVIDERS.map((p) => (
                <TabsTrigger key={p.id} value={p.id}>
                  {p.label}
                </TabsTrigger>
              ))}
            </TabsList>
          </div>
          {PROVIDERS.map((p) => (
            <TabsContent key={p.id} value={p.id}>
              <ProviderTab provider={p} settings={settings} />
            </TabsContent>
          ))}
        </Tabs>
      </CardContent>
    </Card>
  );
}

function Parts({ parts }: { parts: TextPart[] }) {
  return (
    <>
      {parts.map((part, i) =>
        typeof part === "string" ? (
          <span key={i}>{part}</span>
        ) : (
          <code key={i} className="rounded bg-muted px-1 py-0.5 font-mono text-[12px] text-foreground">
            {part.code}
          </code>
        ),
      )}
    </>
  );
}

// The custom OpenAI-compatible endpoint takes an optional key, so its tab offers the key field too.
function offersKeyField(provider: ProviderInfo): boolean {
  return provider.needsApiKey || provider.optionalApiKey === true;
}

function ProviderTab({ provider, settings }: { provider: ProviderInfo; settings: AppSettings }) {
  const form = PROVIDER_FORMS[provider.id];
  const values = settings.providers?.[provider.id] ?? {};
  const prefix = `providers.${provider.id}`;
  return (
    <div className="flex flex-col gap-5 pt-2" data-provider-tab={provider.id}>
      {form?.intro && (
        <div className="text-sm leading-relaxed text-muted-foreground">
          <p>
            <Parts parts={form.intro} />
          </p>
          {form.introBlock && (
            <pre className="mt-2 overflow-x-auto rounded-md border bg-muted/50 px-3 py-2 font-mono text-xs text-foreground">
              {form.introBlock.join("\n")}
            </pre>
          )}
        </div>
      )}
      {offersKeyField(provider) && <ApiKeyField provider={provider} />}
      <TextSettingField
        label="Base URL"
        path={`${prefix}.base_url`}
        value={values.base_url ?? ""}
        placeholder={form?.baseUrlPlaceholder}
        inputClassName="font-mono text-[13px]"
      />
      <div className={cn("grid gap-4", form?.hasEmbedField && "md:grid-cols-2")}>
        <ModelField
          provider={provider.id}
          kind="chat"
          label="Chat model"
          path={`${prefix}.chat_model`}
          value={values.chat_model ?? ""}
          placeholder={form?.chatPlaceholder}
        />
        {form?.hasEmbedField && (
          <ModelField
            provider={provider.id}
            kind="embed"
            label="Embedding model"
            path={`${prefix}.embed_model`}
            value={values.embed_model ?? ""}
            placeholder={form.embedPlaceholder}
          />
        )}
      </div>
      <div className="flex flex-col gap-2 border-t pt-4">
        <TestButton provider={provider.id} mode="chat" showMode={form?.hasEmbedField} />
        {form?.hasEmbedField && <TestButton provider={provider.id} mode="embed" showMode />}
      </div>
      {form?.footer && <p className="text-xs text-muted-foreground">{form.footer}</p>}
    </div>
  );
}
