// The "Add folder" / "Add files" buttons and the list of picked sources shared by the create and add dialogs.
import { File, Folder, FolderPlus, FilePlus, X } from "lucide-react";
import { errorText } from "../../api/errors";
import { openDialog } from "../../api/dialogs";
import { baseName, middleEllipsis } from "../../api/format";
import { SUPPORTED_EXTENSIONS } from "../../api/providers";
import { Button } from "../../components/button";
import { useToast } from "../../components/toast";
import { pickedPaths, removeEntry, type SourceSelection } from "../../lib/source_selection";

export function useSourcePickers(onFolder: (path: string) => void, onFiles: (paths: string[]) => void) {
  const { push } = useToast();
  const pickFolder = async () => {
    try {
      const [path] = pickedPaths(await openDialog({ directory: true, multiple: false }));
      if (path) onFolder(path);
    } catch (err) {
      push({ variant: "error", title: "Could not open the folder dialog", description: errorText(err) });
    }
  };
  const pickFiles = async () => {
    try {
      const paths = pickedPaths(
        await openDialog({
          directory: false,
          multiple: true,
          filters: [{ name: "Documents", extensions: [...SUPPORTED_EXTENSIONS] }],
        }),
      );
      if (paths.length > 0) onFiles(paths);
    } catch (err) {
      push({ variant: "error", title: "Could not open the file dialog", description: errorText(err) });
    }
  };
  return { pickFolder, pickFiles };
}

export function PickButtons({ onFolder, onFiles }: { onFolder: () => void; onFiles: () => void }) {
  return (
    <div className="flex gap-1.5">
      <Button type="button" variant="outline" size="sm" onClick={onFolder}>
        <FolderPlus /> Add folder
      </Button>
      <Button type="button" variant="outline" size="sm" onClick={onFiles}>
        <FilePlus /> Add files
      </Button>
    </div>
  );
}

function Row({ kind, path, onRemove }: { kind: "folder" | "file"; path: string; onRemove: () => void }) {
  const Icon = kind === "folder" ? Folder : File;
  return (
    <div className="group flex items-center gap-2.5 rounded-md px-2 py-1.5 hover:bg-accent/60">
      <Icon className="size-4 shrink-0 text-muted-foreground" />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{baseName(path)}</div>
        <div className="truncate text-xs text-muted-foreground" title={path}>
          {middleEllipsis(path, 64)}
        </div>
      </div>
      <Button type="button" variant="ghost" size="icon" className="size-7" title="Remove" aria-label="Remove" onClick={onRemove}>
        <X />
      </Button>
    </div>
  );
}

export function SelectionList({
  selection,
  onChange,
}: {
  selection: SourceSelection;
  onChange: (next: SourceSelection) => void;
}) {
  if (selection.folders.length === 0 && selection.files.length === 0) {
    return (
      <div className="rounded-lg border border-dashed px-4 py-6 text-center text-sm text-muted-foreground">
        No sources yet. Click <strong className="font-medium text-foreground">Add folder</strong> or{" "}
        <strong className="font-medium text-foreground">Add files</strong> to get started.
      </div>
    );
  }
  return (
    <div className="max-h-56 overflow-y-auto rounded-lg border p-1">
      {selection.folders.map((p) => (
        <Row key={`d:${p}`} kind="folder" path={p} onRemove={() => onChange(removeEntry(selection, "folder", p))} />
      ))}
      {selection.files.map((p) => (
        <Row key={`f:${p}`} kind="file" path={p} onRemove={() => onChange(removeEntry(selection, "file", p))} />
      ))}
    </div>
  );
}
