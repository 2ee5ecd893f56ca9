// The "New workspace" dialog: a name, any mix of folders and files, and the retrieval mode.
import { Check } from "lucide-react";
import { useState } from "react";
import type { RetrievalMode } from "../../api/types";
import { Badge } from "../../components/badge";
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
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import {
  addFiles,
  addFolder,
  EMPTY_SELECTION,
  nameFromFile,
  nameFromFolder,
  selectionCount,
  selectionToSources,
  type SourceSelection,
} from "../../lib/source_selection";
import { useWorkspacesStore } from "../../stores/workspaces";
import { PickButtons, SelectionList, useSourcePickers } from "./source_picker";

const MODES: { id: RetrievalMode; label: string; short: string; bullets: string[] }[] = [
  {
    id: "embeddings",
    label: "Embeddings (RAG)",
    short: "Best for large corpora; needs an embedding provider.",
    bullets: [
      "Documents are chunked and embedded once.",
      "Each question retrieves the top-k most similar chunks.",
      "Scales to thousands of files; cheap per question.",
    ],
  },
  {
    id: "full_context",
    label: "Full context",
    short: "Send all parsed text to the chat model on every question.",
    bullets: [
      "No embeddings — works with chat-only providers (Anthropic, etc.).",
      "Best for small corpora that fit in a long-context model's window.",
      "Costs more per question and is bounded by the model's context limit.",
    ],
  },
];

export function CreateWorkspaceDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  const createWorkspace = useWorkspacesStore((s) => s.createWorkspace);
  const [name, setName] = useState("");
  const [selection, setSelection] = useState<SourceSelection>(EMPTY_SELECTION);
  const [mode, setMode] = useState<RetrievalMode>("embeddings");
  const [busy, setBusy] = useState(false);

  const reset = () => {
    setName("");
    setSelection(EMPTY_SELECTION);
    setMode("embeddings");
  };
  const changeOpen = (next: boolean) => {
    if (!next) reset();
    onOpenChange(next);
  };

  const { pickFolder, pickFiles } = useSourcePickers(
    (path) => {
      setSelection((s) => addFolder(s, path));
      setName((n) => (n === "" ? nameFromFolder(path) : n));
    },
    (paths) => {
      setSelection((s) => addFiles(s, paths));
      setName((n) => (n === "" ? nameFromFile(paths[0]) : n));
    },
  );

  const count = selectionCount(selection);
  const canCreate = name.trim() !== "" && count > 0 && !busy;

  const create = async () => {
    if (!canCreate) return;
    setBusy(true);
    const created = await createWorkspace(name.trim(), selectionToSources(selection), mode);
    setBusy(false);
    if (created) changeOpen(false);
  };

  return (
    <Dialog open={open} onOpenChange={changeOpen}>
      <DialogContent className="max-w-2xl">
        <DialogHeader>
          <DialogTitle>New workspace</DialogTitle>
          <DialogDescription>
            Add any mix of folders and individual files. Sources can live in different directories or even
            different drives. Supported: PDF, MD, TXT, DOCX.
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-1.5">
          <Label htmlFor="ws-name">Name</Label>
          <Input id="ws-name" placeholder="My research" value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="grid gap-2">
          <div className="flex items-center justify-between">
            <Label>Sources ({count})</Label>
            <PickButtons onFolder={() => void pickFolder()} onFiles={() => void pickFiles()} />
          </div>
          <SelectionList selection={selection} onChange={setSelection} />
          <p className="text-xs text-muted-foreground">
            Folders are walked recursively. Picked files are indexed exactly as listed.
          </p>
        </div>
        <div className="grid gap-2">
          <Label>Retrieval mode</Label>
          <div className="grid gap-2 sm:grid-cols-2">
            {MODES.map((m) => {
              const chosen = m.id === mode;
              return (
                <button
                  key={m.id}
                  type="button"
                  onClick={() => setMode(m.id)}
                  className={cn(
                    "press rounded-lg border p-3 text-left transition-colors",
                    chosen ? "border-primary bg-primary/5 ring-1 ring-primary/40" : "hover:bg-accent/60",
                  )}
                >
                  <div className="flex items-center justify-between gap-2">
                    <span className="text-sm font-semibold">{m.label}</span>
                    {chosen && (
                      <Badge>
                        <Check className="size-3" /> Selected
                      </Badge>
                    )}
                  </div>
                  <p className="mt-1 text-xs text-muted-foreground">{m.short}</p>
                  <ul className="mt-2 list-disc space-y-0.5 pl-4 text-xs text-muted-foreground">
                    {m.bullets.map((b) => (
                      <li key={b}>{b}</li>
                    ))}
                  </ul>
                </button>
              );
            })}
          </div>
          <p className="text-xs text-muted-foreground">Pick once per workspace — switching modes later requires re-indexing.</p>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => changeOpen(false)}>
            Cancel
          </Button>
          <Button onClick={() => void create()} disabled={!canCreate}>
            {busy ? "Creating…" : "Create"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
