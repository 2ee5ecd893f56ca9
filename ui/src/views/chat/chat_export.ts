// Exporting the conversation: the save dialog, then the transcript written where the user chose. A
// cancelled dialog writes nothing and says nothing.
import type { SaveDialogOptions } from "../../api/dialogs";
import { errorText } from "../../api/errors";
import type { Toast } from "../../components/toast";

export interface ChatExportDeps {
  saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  write: (path: string, text: string) => Promise<void>;
  toast: (toast: Omit<Toast, "id">) => unknown;
}

/** Saves `text` under a name the user confirms (`fileName` proposed); true when the file was written. */
export async function runChatExport(fileName: string, text: string, deps: ChatExportDeps): Promise<boolean> {
  let path: string | null;
  try {
    path = await deps.saveDialog({
      defaultPath: fileName,
      filters: [
        { name: "Markdown", extensions: ["md"] },
        { name: "All files", extensions: ["*"] },
      ],
    });
  } catch (err) {
    deps.toast({ variant: "error", title: "Export failed", description: errorText(err) });
    return false;
  }
  if (!path) return false;
  try {
    await deps.write(path, text);
  } catch (err) {
    deps.toast({ variant: "error", title: "Export failed", description: errorText(err) });
    return false;
  }
  deps.toast({ variant: "success", title: "Chat exported", description: path });
  return true;
}
