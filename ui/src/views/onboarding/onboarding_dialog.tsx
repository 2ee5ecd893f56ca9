// OnboardingDialog: walks a new user through picking chat and embedding providers, then asks for what
// the picked providers need (address, API key, models) and shows the checks made before the setup is
// marked done (welcome → providers → setup → done). The walk through lives in OnboardingStore.
import { Check, ChevronLeft, ChevronRight, Copy, Loader2, RefreshCw, Sparkles, XCircle } from "lucide-react";
import { useState } from "react";
import { PROVIDERS, type ProviderInfo } from "../../api/providers";
import type { EnvironmentProbe } from "../../api/types";
import { Button } from "../../components/button";
import { cn } from "../../components/cn";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../components/dialog";
import { Tooltip } from "../../components/tooltip";
import { OLLAMA_COMMANDS, setupSections } from "../../lib/setup_needs";
import { useOnboardingStore } from "../../stores/onboarding";
import { useSettingsStore } from "../../stores/settings";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { ProviderSetup } from "./provider_setup";

export interface OnboardingDialogProps {
  open: boolean;
  onClose: () => void;
}

export function OnboardingDialog({ open, onClose }: OnboardingDialogProps) {
  useStoreNotifier();
  const keysPresent = useSettingsStore((s) => s.keysPresent);
  const settings = useSettingsStore((s) => s.settings);
  const step = useOnboardingStore((s) => s.step);
  const probe = useOnboardingStore((s) => s.probe);
  const probing = useOnboardingStore((s) => s.probing);
  const chatProvider = useOnboardingStore((s) => s.chatProvider);
  const embedProvider = useOnboardingStore((s) => s.embedProvider);
  const keyInputs = useOnboardingStore((s) => s.keyInputs);
  const savingKey = useOnboardingStore((s) => s.savingKey);
  const checking = useOnboardingStore((s) => s.checking);
  const checks = useOnboardingStore((s) => s.checks);
  const finishing = useOnboardingStore((s) => s.finishing);
  const { goTo, runProbe, pickChat, pickEmbed, setKeyInput, saveKey, finish, reset, copyCommands, clearChecksOf } =
    useOnboardingStore.getState();
  const [copied, setCopied] = useState(false);

  const sections = setupSections(chatProvider, embedProvider);

  const close = () => {
    reset();
    onClose();
  };

  const copy = () => {
    void copyCommands().then((done) => {
      if (!done) return;
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    });
  };

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? undefined : close())}>
      <DialogContent
        aria-label="Welcome to Veldaquist"
        className="flex max-h-[90vh] max-w-[42rem] flex-col gap-0 overflow-hidden p-0"
      >
        <DialogHeader className="border-b px-6 pb-4 pt-6">
          <DialogTitle className="flex items-center gap-2">
            <span className="flex size-7 items-center justify-center rounded-md bg-primary/12 text-primary">
              <Sparkles className="size-4" aria-hidden />
            </span>{" "}
            Welcome to Veldaquist
          </DialogTitle>
          <DialogDescription>Let's get you set up. This takes about a minute.</DialogDescription>
        </DialogHeader>

        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5" data-step={step}>
          {step === "welcome" && <WelcomeBody />}
          {step === "providers" && (
            <div className="flex flex-col gap-4">
              <div className="flex items-center justify-between gap-3">
                <p className="text-sm text-muted-foreground">We checked your environment. Pick what you'd like to use:</p>
                <Button variant="outline" size="sm" onClick={() => void runProbe()} disabled={probing}>
                  <RefreshCw className={cn(probing && "animate-spin")} aria-hidden />
                  Re-check
                </Button>
              </div>
              <div className="stagger grid gap-2">
                {PROVIDERS.map((p) => (
                  <ProviderCard
                    key={p.id}
                    provider={p}
                    probe={probe}
                    probing={probing}
                    chatPicked={chatProvider === p.id}
                    embedPicked={embedProvider === p.id}
                    onChat={() => pickChat(p.id)}
                    onEmbed={() => pickEmbed(p.id)}
                  />
                ))}
              </div>
              {probe && !probe.any_chat_ready && (
                <div className="rounded-lg border border-amber-500/30 bg-amber-500/10 p-3.5 text-sm text-amber-900 dark:text-amber-200">
                  <p>
                    None of the chat providers are ready yet. Add an API key on the next step, or install &amp; start
                    Ollama for local-only.
                  </p>
                  <pre className="mt-2 rounded-md bg-background/70 px-3 py-2 font-mono text-xs text-foreground">
                    {OLLAMA_COMMANDS.join("\n")}
                  </pre>
                  <Button variant="outline" size="sm" className="mt-2" onClick={copy}>
                    {copied ? <Check aria-hidden /> : <Copy aria-hidden />}
                    {copied ? "Copied" : "Copy commands"}
                  </Button>
                </div>
              )}
            </div>
          )}
          {step === "setup" && (
            <div className="flex flex-col gap-5">
              <p className="text-sm text-muted-foreground">
                Tell Veldaquist how to reach what you picked. Finish checks each one before you start.
              </p>
              {sections.map((section) => (
                <ProviderSetup
                  key={section.provider}
                  section={section}
                  settings={settings}
                  probe={probe}
                  keysPresent={keysPresent}
                  keyText={keyInputs[section.provider] ?? ""}
                  onKeyText={(text) => setKeyInput(section.provider, text)}
                  onSaveKey={() => void saveKey(section.provider)}
                  savingKey={savingKey === section.provider}
                  checks={checks?.filter((c) => c.provider === section.provider) ?? null}
                  onEdit={() => clearChecksOf(section.provider)}
                />
              ))}
            </div>
          )}
          {step === "done" && (
            <p className="flex items-center gap-2 text-sm">
              <Check className="size-4 text-emerald-600 dark:text-emerald-400" aria-hidden />
              All set. Create a workspace to start querying your documents.
            </p>
          )}
        </div>

        <DialogFooter className="border-t bg-muted/30 px-6 py-4 sm:justify-between">
          <div>
            {(step === "providers" || step === "setup") && (
              <Button variant="ghost" onClick={() => goTo(step === "setup" ? "providers" : "welcome")}>
                <ChevronLeft aria-hidden /> Back
              </Button>
            )}
          </div>
          <div className="flex flex-col-reverse gap-2 sm:flex-row">
            {step === "welcome" && (
              <Button onClick={() => goTo("providers")}>
                Get started <ChevronRight aria-hidden />
              </Button>
            )}
            {step === "providers" && (
              <Button onClick={() => goTo("setup")} disabled={probing}>
                Continue <ChevronRight aria-hidden />
              </Button>
            )}
            {step === "setup" && (
              <Button onClick={() => void finish()} disabled={checking || finishing || savingKey !== null}>
                {checking ? "Checking…" : finishing ? "Finishing…" : "Finish"}
              </Button>
            )}
            {step === "done" && <Button onClick={close}>Close</Button>}
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function WelcomeBody() {
  return (
    <div className="flex flex-col gap-3 text-sm leading-relaxed">
      <p>
        Veldaquist indexes a folder of documents (PDF, DOCX, MD, TXT) and answers questions in natural language with
        citations back to the source files.
      </p>
      <ul className="flex list-disc flex-col gap-1.5 pl-5 text-muted-foreground marker:text-primary">
        <li>Your files stay on your machine; only your questions and the retrieved excerpts go to the provider you choose.</li>
        <li>Bring your own API key to use OpenAI, Anthropic, OpenRouter, etc.</li>
        <li>Or run fully offline via Ollama.</li>
      </ul>
    </div>
  );
}

interface ProviderCardProps {
  provider: ProviderInfo;
  probe: EnvironmentProbe | null;
  probing: boolean;
  chatPicked: boolean;
  embedPicked: boolean;
  onChat: () => void;
  onEmbed: () => void;
}

function ProviderCard({ provider, probe, probing, chatPicked, embedPicked, onChat, onEmbed }: ProviderCardProps) {
  const record = probe?.providers?.[provider.id];
  return (
    <div
      data-provider={provider.id}
      className={cn(
        "rounded-lg border bg-card p-3 transition-colors",
        (chatPicked || embedPicked) && "border-primary/40 bg-primary/[0.03]",
      )}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="text-sm font-medium">{provider.label}</div>
          <div className="line-clamp-2 text-xs text-muted-foreground">{provider.description}</div>
        </div>
        <div className="shrink-0 text-xs">
          {!record && probing && (
            <span className="flex items-center gap-1 text-muted-foreground">
              <Loader2 className="size-3.5 animate-spin" aria-hidden /> probing…
            </span>
          )}
          {record?.reachable && (
            <span className="flex items-center gap-1 text-emerald-600 dark:text-emerald-400">
              <Check className="size-3.5" aria-hidden /> ready
            </span>
          )}
          {record && !record.reachable && (
            <Tooltip content={record.error || "not reachable"}>
              <span tabIndex={0} className="flex items-center gap-1 text-muted-foreground">
                <XCircle className="size-3.5" aria-hidden /> needs setup
              </span>
            </Tooltip>
          )}
        </div>
      </div>
      <div className="mt-2.5 flex flex-wrap gap-1.5">
        <Pill active={chatPicked} onClick={onChat}>
          Use for chat
        </Pill>
        {provider.hasEmbeddings ? (
          <Pill active={embedPicked} onClick={onEmbed}>
            Use for embeddings
          </Pill>
        ) : (
          <span className="rounded-full px-2.5 py-1 text-xs text-muted-foreground/80">No embeddings</span>
        )}
      </div>
    </div>
  );
}

function Pill({ active, onClick, children }: { active: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "press rounded-full border px-2.5 py-1 text-xs font-medium outline-none focus-visible:ring-2 focus-visible:ring-ring",
        active
          ? "border-primary bg-primary text-primary-foreground shadow-low"
          : "bg-background text-muted-foreground hover:bg-accent hover:text-accent-foreground",
      )}
    >
      {children}
    </button>
  );
}
