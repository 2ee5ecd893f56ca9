// Toasts: ToastProvider keeps the live list and draws it at the bottom right; useToast gives any component
// {toasts, push, dismiss}. A toast goes after `duration` ms (4000 by default; 0 or less keeps it).
import { CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { cn } from "./cn";

export type ToastVariant = "default" | "success" | "error" | "info";

export interface Toast {
  id: string;
  variant?: ToastVariant;
  title?: string;
  description?: string;
  duration?: number;
  /** An optional button in the toast; pressing it runs `run` and dismisses the toast. */
  action?: { label: string; run: () => void };
}

export interface ToastApi {
  toasts: Toast[];
  push: (toast: Omit<Toast, "id">) => string;
  dismiss: (id: string) => void;
}

export const DEFAULT_TOAST_DURATION = 4000;

const ToastContext = createContext<ToastApi | null>(null);

function newToastId(): string {
  return Math.random().toString(36).slice(2, 10) + Date.now().toString(36);
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const push = useCallback(
    (toast: Omit<Toast, "id">) => {
      const id = newToastId();
      const duration = toast.duration ?? DEFAULT_TOAST_DURATION;
      setToasts((list) => [...list, { ...toast, id, variant: toast.variant ?? "default", duration }]);
      if (duration > 0) timers.current.set(id, setTimeout(() => dismiss(id), duration));
      return id;
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach((timer) => clearTimeout(timer));
      pending.clear();
    };
  }, []);

  const api = useMemo(() => ({ toasts, push, dismiss }), [toasts, push, dismiss]);
  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastViewport toasts={toasts} dismiss={dismiss} />
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used inside <ToastProvider>");
  return api;
}

const TINTS: Record<ToastVariant, string> = {
  default: "bg-popover text-popover-foreground",
  success:
    "border-emerald-500/30 bg-emerald-50 text-emerald-950 dark:bg-emerald-950/80 dark:text-emerald-50 [&_.toast-icon]:text-emerald-600 dark:[&_.toast-icon]:text-emerald-400",
  error:
    "border-destructive/35 bg-red-50 text-red-950 dark:bg-red-950/80 dark:text-red-50 [&_.toast-icon]:text-destructive",
  info: "border-primary/30 bg-blue-50 text-slate-900 dark:bg-blue-950/80 dark:text-blue-50 [&_.toast-icon]:text-primary",
};

function ToastViewport({ toasts, dismiss }: { toasts: Toast[]; dismiss: (id: string) => void }) {
  return (
    <div
      role="region"
      aria-label="Notifications"
      className="pointer-events-none fixed bottom-4 right-4 z-[100] flex w-[calc(100vw-2rem)] max-w-sm flex-col gap-2"
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} onDismiss={() => dismiss(toast.id)} />
      ))}
    </div>
  );
}

function ToastCard({ toast, onDismiss }: { toast: Toast; onDismiss: () => void }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setShown(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  const variant = toast.variant ?? "default";
  const Icon = variant === "success" ? CircleCheck : variant === "error" ? TriangleAlert : Info;
  return (
    <div
      role={variant === "error" ? "alert" : "status"}
      data-variant={variant}
      className={cn(
        "pointer-events-auto flex items-start gap-3 rounded-lg border p-3.5 shadow-high transition-all duration-[var(--duration-slow)] ease-[var(--ease-out)]",
        TINTS[variant],
        shown ? "translate-y-0 opacity-100" : "translate-y-2 opacity-0",
      )}
    >
      <Icon className="toast-icon mt-0.5 size-4 shrink-0" aria-hidden />
      <div className="min-w-0 flex-1">
        {toast.title && <div className="text-sm font-semibold leading-5">{toast.title}</div>}
        {toast.description && <div className="mt-0.5 break-words text-xs opacity-80">{toast.description}</div>}
        {toast.action && (
          <button
            type="button"
            onClick={() => {
              toast.action!.run();
              onDismiss();
            }}
            className="press mt-2 rounded-md border border-current/20 px-2.5 py-1 text-xs font-medium hover:bg-black/5 dark:hover:bg-white/10"
          >
            {toast.action.label}
          </button>
        )}
      </div>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={onDismiss}
        className="press -m-1 rounded-md p-1 opacity-60 hover:bg-black/5 hover:opacity-100 dark:hover:bg-white/10"
      >
        <X className="size-3.5" aria-hidden />
      </button>
    </div>
  );
}
