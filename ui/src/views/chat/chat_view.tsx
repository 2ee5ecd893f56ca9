// ChatView: the active workspace's conversation with the back end's answers streamed in, their citations,
// and the cited PDF beside it. The conversation and the question in flight live in ChatStore, so leaving
// the view and coming back keeps the streaming answer and Stop.
import { Download, KeyRound, Send, Square, Trash2, MessagesSquare, FolderOpen } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { useNavigate } from "react-router";
import { confirmAction, saveDialog } from "../../api/dialogs";
import { sanitizeFileName } from "../../api/format";
import { providerById } from "../../api/providers";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Card } from "../../components/card";
import { Textarea } from "../../components/input";
import { useToast } from "../../components/toast";
import { useChatStore, type ChatTurn, type Citation } from "../../stores/chat";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { runChatExport } from "./chat_export";
import { AnswerCard, QuestionBubble } from "./chat_turns";
import { isPdfPath } from "./citations";
import { preloadPdf } from "./pdf_loader";
import { PdfPreviewPane } from "./pdf_preview_pane";
import { chatToMarkdown, transcriptFileName } from "./transcript";
import { useStoreNotifier } from "./use_store_notifier";
import { WorkspacePicker } from "./workspace_picker";

const NO_TURNS: ChatTurn[] = [];

function useWideWindow(min: number): boolean {
  const query = `(min-width: ${min}px)`;
  const [wide, setWide] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const m = window.matchMedia(query);
    const update = () => setWide(m.matches);
    m.addEventListener("change", update);
    update();
    return () => m.removeEventListener("change", update);
  }, [query]);
  return wide;
}

function Kbd({ children }: { children: string }) {
  return (
    <kbd className="rounded border border-b-2 bg-muted px-1 py-px font-mono text-[10px] font-medium text-muted-foreground">
      {children}
    </kbd>
  );
}

function EmptyCard({
  icon,
  title,
  text,
  action,
  onAction,
}: {
  icon: React.ReactNode;
  title: string;
  text: string;
  action: string;
  onAction: () => void;
}) {
  return (
    <div className="flex flex-1 items-center justify-center p-8">
      <Card className="fade-in flex max-w-md flex-col items-center gap-3 p-8 text-center">
        <div className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">{icon}</div>
        <div className="text-base font-semibold">{title}</div>
        <p className="text-sm text-muted-foreground">{text}</p>
        <Button className="mt-1" onClick={onAction}>
          {action}
        </Button>
      </Card>
    </div>
  );
}

export function ChatView() {
  useStoreNotifier();
  const navigate = useNavigate();
  const { push } = useToast();
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const activeId = useWorkspacesStore((s) => s.activeId);
  const settings = useSettingsStore((s) => s.settings);
  const keysPresent = useSettingsStore((s) => s.keysPresent);
  const turns = useChatStore((s) => (activeId ? (s.byWorkspace[activeId] ?? NO_TURNS) : NO_TURNS));
  const pending = useChatStore((s) => (activeId ? s.pending[activeId] : undefined));
  const [preview, setPreview] = useState<{ path: string; page: number | null } | null>(null);
  const wide = useWideWindow(1024);
  const endRef = useRef<HTMLDivElement>(null);

  const active = workspaces.find((w) => w.id === activeId) ?? null;
  const provider = providerById(settings?.active_chat_provider);
  const keyMissing = !!provider?.needsApiKey && !keysPresent[provider.id];
  const inFlight = pending !== undefined;

  useEffect(() => {
    endRef.current?.scrollIntoView({ block: "end" });
  }, [turns]);

  // Citations here are one click from a PDF preview: pdf.js and its worker start loading and warm up when
  // the view appears (after its first paint), so even the window's first preview does not wait for them.
  useEffect(() => preloadPdf(), []);

  const activeWorkspaceId = active?.id;
  const send = useCallback(
    async (question: string) => {
      if (activeWorkspaceId) await useChatStore.getState().send(activeWorkspaceId, question);
    },
    [activeWorkspaceId],
  );

  const openSource = useChatStore((s) => s.openSource);
  // Stable, so typing (which re-renders only the composer) and streaming leave finished turns alone.
  const openCitation = useCallback(
    (c: Citation) => {
      if (isPdfPath(c.file_path)) setPreview({ path: c.file_path, page: c.page });
      else void openSource(c.file_path, c.page ?? null);
    },
    [openSource],
  );

  const clear = async () => {
    if (!active || turns.length === 0) return;
    if (!(await confirmAction("Clear this conversation? This only removes it from view."))) return;
    useChatStore.getState().clear(active.id);
  };

  const exportChat = async () => {
    if (!active || turns.length === 0) return;
    const text = chatToMarkdown(active, turns);
    await runChatExport(transcriptFileName(active.name, new Date(), (n) => sanitizeFileName(n)), text, {
      saveDialog,
      write: useChatStore.getState().writeTranscript,
      toast: push,
    });
  };

  let body: React.ReactNode;
  if (!active) {
    body = (
      <EmptyCard
        icon={<FolderOpen className="size-5" />}
        title="Pick a workspace"
        text="Create a workspace from a folder, then come back here to ask questions."
        action="Open Workspaces"
        onAction={() => navigate("/workspaces")}
      />
    );
  } else if (keyMissing && provider) {
    body = (
      <EmptyCard
        icon={<KeyRound className="size-5" />}
        title={`${provider.label} API key needed`}
        text="Set the API key in Settings to start chatting. Or switch to Ollama for fully local."
        action="Open Settings"
        onAction={() => navigate("/settings")}
      />
    );
  } else {
    body = (
      <>
        <Transcript turns={turns} workspaceName={active.name} onOpenCitation={openCitation} endRef={endRef} />
        <Composer
          inFlight={inFlight}
          onSend={send}
          onStop={() => useChatStore.getState().stop(active.id)}
        />
      </>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-1">
      <div className={`flex min-w-0 flex-1 flex-col ${preview && wide ? "border-r" : ""}`}>
        <header className="flex items-center justify-between gap-4 border-b px-6 py-3">
          <WorkspacePicker />
          <div className="flex shrink-0 items-center gap-2">
            {provider && (
              <Badge variant="outline" data-testid="chat-provider">
                {provider.label}
              </Badge>
            )}
            {turns.length > 0 && (
              <>
                <Button variant="outline" size="sm" title="Export to Markdown" onClick={() => void exportChat()}>
                  <Download /> Export
                </Button>
                <Button
                  variant="ghost"
                  size="icon"
                  title="Clear conversation"
                  aria-label="Clear conversation"
                  onClick={() => void clear()}
                >
                  <Trash2 />
                </Button>
              </>
            )}
          </div>
        </header>
        {body}
      </div>
      {preview && wide && (
        <aside className="w-[520px] shrink-0">
          <PdfPreviewPane path={preview.path} initialPage={preview.page ?? 1} onClose={() => setPreview(null)} />
        </aside>
      )}
    </div>
  );
}

interface TranscriptProps {
  turns: ChatTurn[];
  workspaceName: string;
  onOpenCitation: (c: Citation) => void;
  endRef: RefObject<HTMLDivElement | null>;
}

/** The conversation; re-drawn only when its turns change (a streamed piece replaces one turn). */
const Transcript = memo(function Transcript({ turns, workspaceName, onOpenCitation, endRef }: TranscriptProps) {
  return (
    <div className="min-h-0 flex-1 overflow-y-auto" data-testid="transcript">
      <div className="mx-auto flex max-w-3xl flex-col gap-4 px-6 py-6">
        {turns.length === 0 ? (
          <div className="fade-in flex flex-col items-center gap-2 py-20 text-center">
            <div className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
              <MessagesSquare className="size-5" />
            </div>
            <div className="text-base font-semibold">Ready to query {workspaceName}</div>
            <p className="max-w-sm text-sm text-muted-foreground">
              Ask anything that the documents could answer. Citations will link back to the source files.
            </p>
          </div>
        ) : (
          turns.map((t) =>
            t.role === "user" ? (
              <QuestionBubble key={t.id} turn={t} />
            ) : (
              <AnswerCard key={t.id} turn={t} onOpenCitation={onOpenCitation} />
            ),
          )
        )}
        <div ref={endRef} />
      </div>
    </div>
  );
});

interface ComposerProps {
  inFlight: boolean;
  onSend: (question: string) => void | Promise<void>;
  onStop: () => void;
}

/** The question box. Its text lives here, so a keystroke re-renders the composer and nothing else. */
function Composer({ inFlight, onSend, onStop }: ComposerProps) {
  const [input, setInput] = useState("");
  const submit = () => {
    const question = input.trim();
    if (question === "" || inFlight) return;
    setInput("");
    void onSend(question);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    }
  };
  return (
    <div className="border-t bg-background/80 px-6 py-3 backdrop-blur">
      <div className="mx-auto max-w-3xl">
        <div className="flex items-end gap-2">
          <Textarea
            rows={2}
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKeyDown}
            disabled={inFlight}
            placeholder="Ask anything about your documents…"
            className="min-h-[60px] resize-none"
            data-testid="composer"
          />
          {inFlight ? (
            <Button variant="outline" size="icon" title="Stop" aria-label="Stop" className="h-[60px] w-11" onClick={onStop}>
              <Square className="fill-current" />
            </Button>
          ) : (
            <Button
              size="icon"
              title="Send"
              aria-label="Send"
              className="h-[60px] w-11"
              disabled={input.trim() === ""}
              onClick={submit}
            >
              <Send />
            </Button>
          )}
        </div>
        <div className="mt-1.5 flex items-center gap-1 text-[11px] text-muted-foreground">
          <Kbd>Enter</Kbd> to send <span className="px-1">·</span> <Kbd>Shift</Kbd> + <Kbd>Enter</Kbd> for newline
        </div>
      </div>
    </div>
  );
}
