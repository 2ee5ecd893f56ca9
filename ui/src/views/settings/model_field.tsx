// A model id field with a drop-down of the provider's models (chat-capable or embedding-capable ones),
// filtered by the typed text. Any id can still be typed and saved.
import { Check, ChevronDown, Loader2, RefreshCw } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { Button } from "../../components/button";
import { cn } from "../../components/cn";
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import { Tooltip } from "../../components/tooltip";
import { EMPTY_ENTRY, modelListKey, shownModels, type ModelKind } from "../../lib/model_list";
import { useModelLists } from "../../stores/model_lists";
import { holdSettingsEdit } from "../../stores/settings";
import { useApplyEdit } from "./fields";

export interface ModelFieldProps {
  provider: string;
  kind: ModelKind;
  label: string;
  path: string;
  value: string | undefined;
  placeholder?: string;
}

export function ModelField({ provider, kind, label, path, value, placeholder }: ModelFieldProps) {
  const id = useId();
  const listId = useId();
  const applyEdit = useApplyEdit();
  const current = value ?? "";
  const cached = useModelLists((s) => s.entries[modelListKey(provider, kind)]);
  const entry = cached ?? EMPTY_ENTRY;
  const [text, setText] = useState(current);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const editing = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // While a commit waits for its moment after leaving, whoever awaits the settled settings waits too.
  const releaseHold = useRef<(() => void) | null>(null);
  const cancelPendingCommit = () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
    blurTimer.current = null;
    releaseHold.current?.();
    releaseHold.current = null;
  };

  // The id last sent, until the setting changes: Enter or a pick commits and then leaves the field, and
  // leaving must not send the same id again.
  const lastSent = useRef<string | null>(null);
  useEffect(() => {
    lastSent.current = null;
    if (!editing.current) setText(current);
  }, [current]);
  useEffect(() => cancelPendingCommit, []);

  // The provider's settings changed while the list is open (its lists were forgotten): load it again.
  useEffect(() => {
    if (open && cached === undefined) void useModelLists.getState().ensure(provider, kind);
  }, [open, cached, provider, kind]);

  // An opened list lies over what follows the field; inside a scrolling box (a dialog's body, the settings
  // column) that box scrolls just enough to show it.
  useEffect(() => {
    if (open) listRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [open, entry.loading, entry.models.length]);

  const ids = shownModels(entry.models, kind, text);

  const openList = () => {
    if (!open) setHighlight(-1);
    setOpen(true);
    void useModelLists.getState().ensure(provider, kind);
  };
  const commit = (raw: string) => {
    const next = raw.trim();
    if (next === current || next === lastSent.current) return;
    lastSent.current = next;
    void applyEdit(path, next).then((ok) => {
      if (!ok && lastSent.current === next) lastSent.current = null;
    });
  };
  const leave = () => {
    editing.current = false;
    inputRef.current?.blur();
  };
  const pick = (modelId: string) => {
    setText(modelId);
    commit(modelId);
    setOpen(false);
    leave();
  };

  return (
    <div className="flex flex-col gap-1.5" ref={boxRef}>
      <Label htmlFor={id}>{label}</Label>
      <div className="flex gap-2">
        <div className="relative flex-1">
          <Input
            ref={inputRef}
            id={id}
            role="combobox"
            aria-expanded={open}
            aria-controls={listId}
            aria-autocomplete="list"
            autoComplete="off"
            spellCheck={false}
            value={text}
            placeholder={placeholder}
            className="pr-8 font-mono text-[13px]"
            onFocus={() => {
              editing.current = true;
              cancelPendingCommit();
              openList();
            }}
            onChange={(e) => {
              editing.current = true;
              setText(e.target.value);
              setHighlight(-1);
              openList();
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") {
                e.preventDefault();
                if (!open) openList();
                else setHighlight((h) => Math.min(ids.length - 1, h + 1));
              } else if (e.key === "ArrowUp") {
                e.preventDefault();
                setHighlight((h) => Math.max(-1, h - 1));
              } else if (e.key === "Enter") {
                e.preventDefault();
                if (open && highlight >= 0 && highlight < ids.length) {
                  pick(ids[highlight]);
                } else {
                  setOpen(false);
                  commit(text);
                  leave();
                }
              } else if (e.key === "Escape") {
                if (open) e.stopPropagation();
                setOpen(false);
                setText(current);
              }
            }}
            onBlur={() => {
              // Leaving commits a moment later, unless the focus went into the list.
              cancelPendingCommit();
              releaseHold.current = holdSettingsEdit();
              blurTimer.current = setTimeout(() => {
                blurTimer.current = null;
                if (!boxRef.current?.contains(document.activeElement)) {
                  editing.current = false;
                  setOpen(false);
                  commit(inputRef.current?.value ?? text);
                }
                releaseHold.current?.();
                releaseHold.current = null;
              }, 120);
            }}
          />
          <button
            type="button"
            tabIndex={-1}
            aria-label={open ? "Close model list" : "Open model list"}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              if (open) setOpen(false);
              else {
                inputRef.current?.focus();
                openList();
              }
            }}
            className="absolute right-1 top-1/2 -translate-y-1/2 rounded p-1 text-muted-foreground hover:text-foreground"
          >
            <ChevronDown className={cn("size-4 transition-transform", open && "rotate-180")} aria-hidden />
          </button>
          {open && (
            <div
              ref={listRef}
              id={listId}
              role="listbox"
              onMouseDown={(e) => e.preventDefault()}
              className="tovik-menu absolute left-0 right-0 top-full z-40 mt-1 max-h-72 overflow-y-auto rounded-lg border bg-popover p-1 text-popover-foreground shadow-high"
            >
              <ModelListBody
                ids={ids}
                loading={entry.loading}
                error={entry.error}
                hasModels={entry.models.length > 0}
                query={text.trim()}
                current={current}
                highlight={highlight}
                onPick={pick}
              />
            </div>
          )}
        </div>
        <Tooltip content="Refresh model list from provider">
          <Button
            variant="outline"
            size="icon"
            aria-label="Refresh model list from provider"
            disabled={entry.loading}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              inputRef.current?.focus();
              setOpen(true);
              void useModelLists.getState().load(provider, kind);
            }}
          >
            <RefreshCw className={cn(entry.loading && "animate-spin")} aria-hidden />
          </Button>
        </Tooltip>
      </div>
    </div>
  );
}

interface ModelListBodyProps {
  ids: string[];
  loading: boolean;
  error: string | null;
  hasModels: boolean;
  query: string;
  current: string;
  highlight: number;
  onPick: (id: string) => void;
}

function ModelListBody({ ids, loading, error, hasModels, query, current, highlight, onPick }: ModelListBodyProps) {
  const note = "px-2.5 py-2 text-xs text-muted-foreground";
  if (!hasModels && loading) {
    return (
      <div className={cn(note, "flex items-center gap-2")}>
        <Loader2 className="size-3.5 animate-spin" aria-hidden /> Fetching available models…
      </div>
    );
  }
  if (!hasModels && error !== null) {
    return (
      <div className="flex flex-col gap-1 px-2.5 py-2 text-xs">
        <span className="font-medium text-destructive">Couldn't load models</span>
        <span className="line-clamp-2 text-muted-foreground">{error}</span>
        <span className="text-muted-foreground">You can still type any model id and save it manually.</span>
      </div>
    );
  }
  if (!hasModels) return <div className={note}>No models cached yet. Hit refresh, or just type the id.</div>;
  if (ids.length === 0) {
    return (
      <div className={note}>
        No models match "{query}". Press Enter to use it as a custom id.
      </div>
    );
  }
  return (
    <>
      {ids.map((modelId, i) => (
        <div
          key={modelId}
          role="option"
          aria-selected={modelId === current}
          onClick={() => onPick(modelId)}
          className={cn(
            "flex cursor-default items-center gap-2 rounded-md px-2.5 py-1.5 font-mono text-[13px]",
            i === highlight ? "bg-accent text-accent-foreground" : "hover:bg-accent/70",
            modelId === current && "font-semibold text-primary",
          )}
        >
          <Check className={cn("size-3.5 shrink-0", modelId === current ? "opacity-100" : "opacity-0")} aria-hidden />
          <span className="truncate">{modelId}</span>
        </div>
      ))}
    </>
  );
}
