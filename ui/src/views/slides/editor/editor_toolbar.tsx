// The editor's toolbar: back, the deck title, the Unsaved and Draft badges, undo and redo, save, present
// and the export menu.
import { ArrowLeft, ChevronDown, Download, Loader2, Play, Redo2, Save, Undo2 } from "lucide-react";
import { Fragment, memo, useEffect, useState } from "react";
import { Badge } from "../../../components/badge";
import { Button } from "../../../components/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../../components/dropdown_menu";
import { EXPORT_FORMATS, type ExportFormat } from "../../../lib/slides/export_formats";

function DeckTitleField({ title, onCommit }: { title: string; onCommit: (title: string) => void }) {
  const [value, setValue] = useState(title);
  useEffect(() => setValue(title), [title]);
  return (
    <input
      aria-label="Deck title"
      className="min-w-0 flex-1 rounded-md border border-transparent bg-transparent px-2 py-1 text-sm font-semibold outline-none hover:border-input focus:border-ring"
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => {
        if (value !== title) onCommit(value);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
      }}
    />
  );
}

export interface EditorToolbarProps {
  title: string;
  dirty: boolean;
  draft: boolean;
  canUndo: boolean;
  canRedo: boolean;
  saving: boolean;
  hasErrors: boolean;
  canPresent: boolean;
  exporting: string | null;
  onBack: () => void;
  onTitle: (title: string) => void;
  onUndo: () => void;
  onRedo: () => void;
  onSave: () => void;
  onPresent: () => void;
  onExport: (format: ExportFormat) => void;
}

/** The toolbar: its props change with the deck's title, badges and history, not with each keystroke. */
export const EditorToolbar = memo(function EditorToolbar(props: EditorToolbarProps) {
  const { exporting } = props;
  return (
    <div className="flex items-center gap-2 border-b px-3 py-2">
      <Button variant="ghost" size="icon" title="Back to deck list" aria-label="Back to deck list" onClick={props.onBack}>
        <ArrowLeft />
      </Button>
      <DeckTitleField title={props.title} onCommit={props.onTitle} />
      {props.dirty && <Badge variant="warning">Unsaved</Badge>}
      {props.draft && <Badge variant="secondary">Draft</Badge>}
      <Button variant="ghost" size="icon" title="Undo (Ctrl+Z)" aria-label="Undo" disabled={!props.canUndo} onClick={props.onUndo}>
        <Undo2 />
      </Button>
      <Button variant="ghost" size="icon" title="Redo (Ctrl+Shift+Z)" aria-label="Redo" disabled={!props.canRedo} onClick={props.onRedo}>
        <Redo2 />
      </Button>
      <Button
        size="sm"
        variant="outline"
        disabled={props.saving || props.hasErrors}
        title={props.hasErrors ? "Fix errors first" : "Save (Ctrl+S)"}
        onClick={props.onSave}
      >
        {props.saving ? <Loader2 className="animate-spin" /> : <Save />}
        Save
      </Button>
      <Button size="sm" disabled={!props.canPresent} onClick={props.onPresent}>
        <Play /> Present
      </Button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="sm" variant="outline" disabled={exporting !== null} aria-busy={exporting !== null}>
            {exporting ? <Loader2 className="animate-spin" /> : <Download />} Export <ChevronDown />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {EXPORT_FORMATS.map((format) => (
            <Fragment key={format.id}>
              {format.id === "html" && <DropdownMenuSeparator />}
              <DropdownMenuItem disabled={exporting !== null} onSelect={() => props.onExport(format.id)}>
                {format.label}
              </DropdownMenuItem>
            </Fragment>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
});
