// Form fields of the settings view. Each shows the setting as last loaded and sends an edit through the
// ordered edit queue; text and number fields keep local text while they are being edited.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { errorText } from "../../api/errors";
import { cn } from "../../components/cn";
import { Input } from "../../components/input";
import { Label } from "../../components/label";
import { useToast } from "../../components/toast";
import { applySettingsEdit } from "../../stores/settings";

/** Sends one edit; a failure shows the "Update failed" toast. Resolves true when the edit was stored. */
export function useApplyEdit(): (path: string, value: unknown) => Promise<boolean> {
  const { push } = useToast();
  return useCallback(
    (path, value) =>
      applySettingsEdit(path, value).then(
        () => true,
        (err: unknown) => {
          push({ variant: "error", title: "Update failed", description: errorText(err) });
          return false;
        },
      ),
    [push],
  );
}

/** Reads a number field's text: blank counts as 0; anything unreadable gives null. */
export function parseNumberText(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

export interface NumberFieldProps {
  label: string;
  path: string;
  value: number | undefined;
  min?: number;
  max?: number;
  step?: number;
  className?: string;
}

export function NumberField({ label, path, value, min, max, step, className }: NumberFieldProps) {
  const id = useId();
  const applyEdit = useApplyEdit();
  const [text, setText] = useState(() => String(value ?? ""));
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(String(value ?? ""));
  }, [value]);
  const commit = (input: HTMLInputElement) => {
    editing.current = false;
    // A number field reports unreadable text as "", which must not be taken for a blank field.
    const next = input.validity?.badInput ? null : parseNumberText(text);
    if (next !== null && next !== value) {
      void applyEdit(path, next).then((ok) => {
        if (!ok && !editing.current) setText(String(value ?? ""));
      });
    } else {
      setText(String(value ?? ""));
    }
  };
  return (
    <div className={cn("flex flex-col gap-1.5", className)}>
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        step={step}
        value={text}
        onFocus={() => (editing.current = true)}
        onChange={(e) => {
          editing.current = true;
          setText(e.target.value);
        }}
        onBlur={(e) => commit(e.currentTarget)}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
    </div>
  );
}

export const TEXT_COMMIT_DELAY_MS = 600;

export interface TextSettingFieldProps {
  label: string;
  path: string;
  value: string | undefined;
  placeholder?: string;
  /** "pause": also commit after a short pause in typing; "leave": only on leaving the field (or Enter). */
  commitOn?: "pause" | "leave";
  /** Send the text trimmed. */
  trim?: boolean;
  className?: string;
  inputClassName?: string;
}

/** A text setting: follows the setting while not being edited, commits on leaving (and after a pause). */
export function TextSettingField({
  label,
  path,
  value,
  placeholder,
  commitOn = "leave",
  trim = false,
  className,
  inputClassName,
}: TextSettingFieldProps) {
  const id = useId();
  const applyEdit = useApplyEdit();
  const current = value ?? "";
  const [text, setText] = useState(current);
  const editing = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The text last sent, until the setting changes: leaving the field right after a paused commit must not
  // send the same text again.
  const lastSent = useRef<string | null>(null);
  useEffect(() => {
    lastSent.current = null;
    if (!editing.current) setText(current);
  }, [current]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const send = (raw: string) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const next = trim ? raw.trim() : raw;
    if (next === current || next === lastSent.current) return;
    lastSent.current = next;
    void applyEdit(path, next).then((ok) => {
      if (!ok && lastSent.current === next) lastSent.current = null;
    });
  };

  return (
    <div className={cn("flex flex-col gap-1.5", className)}>
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        value={text}
        placeholder={placeholder}
        spellCheck={false}
        className={inputClassName}
        onFocus={() => (editing.current = true)}
        onChange={(e) => {
          editing.current = true;
          const next = e.target.value;
          setText(next);
          if (commitOn === "pause") {
            if (timer.current) clearTimeout(timer.current);
            timer.current = setTimeout(() => send(next), TEXT_COMMIT_DELAY_MS);
          }
        }}
        onBlur={() => {
          editing.current = false;
          send(text);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
    </div>
  );
}

export interface CheckFieldProps {
  label: string;
  hint?: ReactNode;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

export function CheckField({ label, hint, checked, disabled, onChange }: CheckFieldProps) {
  const id = useId();
  return (
    <div className={cn("flex items-start gap-3", disabled && "opacity-60")}>
      <input
        id={id}
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
        className="peer mt-0.5 size-4 shrink-0 cursor-default rounded border-input accent-[hsl(var(--primary))]"
      />
      <div className="flex flex-col gap-1">
        <Label htmlFor={id}>{label}</Label>
        {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
      </div>
    </div>
  );
}

export interface SegmentedProps<T extends string> {
  label?: string;
  options: readonly { value: T; label: ReactNode }[];
  value: string | undefined;
  onChange: (value: T) => void;
}

/** A row of buttons; the current one is filled. */
export function Segmented<T extends string>({ label, options, value, onChange }: SegmentedProps<T>) {
  return (
    <div className="flex flex-col gap-1.5">
      {label && <span className="text-sm font-medium leading-none">{label}</span>}
      <div role="group" aria-label={label} className="inline-flex w-fit gap-1 rounded-lg border bg-muted/50 p-1">
        {options.map((o) => {
          const active = o.value === value;
          return (
            <button
              key={o.value}
              type="button"
              aria-pressed={active}
              onClick={() => onChange(o.value)}
              className={cn(
                "press inline-flex h-7 items-center gap-1.5 rounded-md px-3 text-sm font-medium outline-none focus-visible:ring-2 focus-visible:ring-ring [&_svg]:size-3.5",
                active
                  ? "bg-primary text-primary-foreground shadow-low"
                  : "text-muted-foreground hover:bg-background hover:text-foreground",
              )}
            >
              {o.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** A sub-box inside a card (grouped settings with an explanation). */
export function SettingsBox({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn("rounded-lg border bg-muted/30 p-4", className)}>{children}</div>;
}
