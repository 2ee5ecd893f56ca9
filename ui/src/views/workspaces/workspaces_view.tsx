// WorkspacesView: every workspace as a card, with creation, sources, index runs and folder watching.
// Index runs live in IndexingStore for the window's life, so a run keeps its card state across views.
import { FolderPlus, Plus, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import type { Workspace } from "../../api/types";
import { Button } from "../../components/button";
import { Card } from "../../components/card";
import { useIndexingStore } from "../../stores/indexing";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { AddSourcesDialog } from "./add_sources_dialog";
import { CreateWorkspaceDialog } from "./create_workspace_dialog";
import { WorkspaceCard } from "./workspace_card";

export function WorkspacesView() {
  useStoreNotifier();
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const refresh = useWorkspacesStore((s) => s.refresh);
  const watcherEnabled = useSettingsStore((s) => s.settings?.watcher?.enabled === true);
  const [creating, setCreating] = useState(false);
  const [addTarget, setAddTarget] = useState<Workspace | null>(null);

  useEffect(() => {
    if (!watcherEnabled) return;
    let stopped = false;
    void useIndexingStore.getState().startWatchers(workspaces, () => stopped);
    return () => {
      stopped = true;
    };
  }, [watcherEnabled, workspaces]);

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col overflow-y-auto">
      <div className="mx-auto w-full max-w-7xl px-8 py-7">
        <header className="mb-6 flex flex-wrap items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-semibold tracking-tight">Workspaces</h1>
            <p className="mt-1 text-sm text-muted-foreground">
              A workspace is a set of folders and files you want to query. Sources can come from anywhere.
            </p>
          </div>
          <div className="flex gap-2">
            <Button variant="outline" onClick={() => void refresh()}>
              <RefreshCw /> Refresh
            </Button>
            <Button onClick={() => setCreating(true)}>
              <Plus /> New workspace
            </Button>
          </div>
        </header>

        {workspaces.length === 0 ? (
          <Card className="fade-in flex flex-col items-center gap-3 border-dashed px-8 py-14 text-center shadow-none">
            <div className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
              <FolderPlus className="size-5" />
            </div>
            <div className="text-base font-semibold">No workspaces yet</div>
            <p className="max-w-md text-sm text-muted-foreground">
              Mix folders and individual files from anywhere on disk. The index is stored outside your documents so
              the same folder can power multiple workspaces.
            </p>
            <Button className="mt-1" onClick={() => setCreating(true)}>
              Create your first workspace
            </Button>
          </Card>
        ) : (
          <div className="stagger grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
            {workspaces.map((w) => (
              <WorkspaceCard key={w.id} workspace={w} onAdd={setAddTarget} />
            ))}
          </div>
        )}
      </div>
      <CreateWorkspaceDialog open={creating} onOpenChange={setCreating} />
      <AddSourcesDialog target={addTarget} onClose={() => setAddTarget(null)} />
    </div>
  );
}
