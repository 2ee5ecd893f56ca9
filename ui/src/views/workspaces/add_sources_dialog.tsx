// The "Add sources" dialog of a workspace card: more folders or files, saved alone or followed by an index run.
import { useEffect, useState } from "react";
import type { Workspace } from "../../api/types";
import { Button } from "../../components/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../components/dialog";
import { Label } from "../../components/label";
import {
  addFiles,
  addFolder,
  EMPTY_SELECTION,
  selectionCount,
  selectionToSources,
  type SourceSelection,
} from "../../lib/source_selection";
import { useIndexingStore } from "../../stores/indexing";
import { useWorkspacesStore } from "../../stores/workspaces";
import { PickButtons, SelectionList, useSourcePickers } from "./source_picker";

export function AddSourcesDialog({ target, onClose }: { target: Workspace | null; onClose: () => void }) {
  const addSources = useWorkspacesStore((s) => s.addSources);
  const runIndex = useIndexingStore((s) => s.runIndex);
  const [selection, setSelection] = useState<SourceSelection>(EMPTY_SELECTION);
  const [busy, setBusy] = useState<"add" | "reindex" | null>(null);

  useEffect(() => {
    if (target) {
      setSelection(EMPTY_SELECTION);
      setBusy(null);
    }
  }, [target]);

  const { pickFolder, pickFiles } = useSourcePickers(
    (path) => setSelection((s) => addFolder(s, path)),
    (paths) => setSelection((s) => addFiles(s, paths)),
  );
  const count = selectionCount(selection);
  const enabled = count > 0 && busy === null;

  const submit = async (reindex: boolean) => {
    if (!target || !enabled) return;
    setBusy(reindex ? "reindex" : "add");
    const workspace = await addSources(target, selectionToSources(selection));
    setBusy(null);
    if (!workspace) return;
    onClose();
    if (reindex) void runIndex(workspace.id, false);
  };

  return (
    <Dialog open={target !== null} onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="max-w-xl">
        <DialogHeader>
          <DialogTitle>Add sources to "{target?.name}"</DialogTitle>
          <DialogDescription>
            Pick more folders or individual files. Sources you've already attached are silently deduped.
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          <div className="flex items-center justify-between">
            <Label>New sources ({count})</Label>
            <PickButtons onFolder={() => void pickFolder()} onFiles={() => void pickFiles()} />
          </div>
          <SelectionList selection={selection} onChange={setSelection} />
          <p className="text-xs text-muted-foreground">
            Folders are walked recursively on the next index run. Re-indexing is incremental — files that haven't
            changed are skipped.
          </p>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="secondary" disabled={!enabled} onClick={() => void submit(false)}>
            {busy === "add" ? "Saving…" : "Add only"}
          </Button>
          <Button disabled={!enabled} onClick={() => void submit(true)}>
            {busy === "reindex" ? "Working…" : "Add & re-index"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
