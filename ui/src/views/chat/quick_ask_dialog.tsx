// QuickAskDialog: opened by the global hotkey ("quick_ask:open"); sends one question to the active
// workspace's conversation without history and then shows the chat view, where the answer streams in.
import { Send, Sparkles, TriangleAlert } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { providerById } from "../../api/providers";
import { Button } from "../../components/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../components/dialog";
import { Textarea } from "../../components/input";
import { useToast } from "../../components/toast";
import { useChatStore } from "../../stores/chat";
import { useQuickAskStore } from "../../stores/quick_ask";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useStoreNotifier } from "./use_store_notifier";

export function QuickAskDialog() {
  // Always mounted beside the frame, so window-lifetime stores can raise toasts through it.
  useStoreNotifier();
  const open = useQuickAskStore((s) => s.open);
  const close = useQuickAskStore((s) => s.close);
  const navigate = useNavigate();
  const { push } = useToast();
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const activeId = useWorkspacesStore((s) => s.activeId);
  const settings = useSettingsStore((s) => s.settings);
  const keysPresent = useSettingsStore((s) => s.keysPresent);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const areaRef = useRef<HTMLTextAreaElement>(null);

  const active = workspaces.find((w) => w.id === activeId) ?? null;
  const provider = providerById(settings?.active_chat_provider);
  const keyMissing = !!provider?.needsApiKey && !keysPresent[provider.id];

  const send = async () => {
    const question = text.trim();
    if (!active || question === "" || sending) return;
    if (keyMissing && provider) {
      push({ variant: "error", title: "API key required", description: `Set your ${provider.label} key in Settings.` });
      return;
    }
    setSending(true);
    try {
      const failure = await useChatStore.getState().ask(active.id, question, []);
      if (failure !== null) {
        push({ variant: "error", title: "Could not send", description: failure });
        return;
      }
      close();
      setText("");
      navigate("/chat");
    } finally {
      setSending(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent
        className="max-w-[36rem]"
        data-testid="quick-ask"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          areaRef.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <span className="flex size-7 items-center justify-center rounded-md bg-primary/10 text-primary">
              <Sparkles className="size-4" />
            </span>
            Quick ask
          </DialogTitle>
          <DialogDescription>
            {active ? (
              <>
                Asking <strong className="font-semibold text-foreground">{active.name}</strong>
              </>
            ) : (
              "No workspace selected. Open one from the sidebar first."
            )}
          </DialogDescription>
        </DialogHeader>
        <Textarea
          ref={areaRef}
          rows={4}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          disabled={!active || sending}
          placeholder="Ask anything about your documents…"
          className="resize-none"
        />
        {keyMissing && provider && (
          <div className="flex items-center gap-2 rounded-md border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-xs text-amber-700 dark:text-amber-400">
            <TriangleAlert className="size-3.5 shrink-0" />
            {provider.label} API key is missing — set it in Settings.
          </div>
        )}
        <DialogFooter className="items-center sm:justify-between">
          <div className="flex items-center gap-1 text-xs text-muted-foreground">
            <kbd className="rounded border border-b-2 bg-muted px-1 py-px font-mono text-[10px] font-medium">Enter</kbd>
            to send
          </div>
          <div className="flex gap-2">
            <Button variant="outline" onClick={close}>
              Cancel
            </Button>
            <Button
              onClick={() => void send()}
              disabled={!active || text.trim() === "" || sending || keyMissing}
            >
              <Send /> {sending ? "Sending…" : "Send"}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
