// ErrorBoundary: a fault while drawing part of the page shows a message in that part's place instead of
// taking the whole window down (without one, React removes the entire page and the window goes white).
// The boundary tries its children again when one of its reset keys changes or when `reset` is called.
import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { cn } from "./cn";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** What is shown after a fault; `reset` draws the children again. */
  fallback: (error: Error, reset: () => void) => ReactNode;
  /** Values whose change draws the children again (for instance the data that made them fail). */
  resetKeys?: readonly unknown[];
}

interface State {
  error: Error | null;
  keys: readonly unknown[] | undefined;
}

function sameKeys(a: readonly unknown[] | undefined, b: readonly unknown[] | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((v, i) => Object.is(v, b[i]));
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, keys: this.props.resetKeys };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    if (sameKeys(props.resetKeys, state.keys)) return null;
    return { keys: props.resetKeys, error: null };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("view fault:", error, info.componentStack);
  }

  reset = (): void => this.setState({ error: null });

  render(): ReactNode {
    return this.state.error ? this.props.fallback(this.state.error, this.reset) : this.props.children;
  }
}

export interface FaultNoticeProps {
  title: string;
  error: Error;
  /** The ways back: buttons or links. */
  children?: ReactNode;
  className?: string;
}

/** The standard message of a fault: what failed, the fault's own text, and the ways back. */
export function FaultNotice({ title, error, children, className }: FaultNoticeProps) {
  return (
    <div role="alert" data-testid="fault-notice" className={cn("flex h-full w-full items-center justify-center p-6", className)}>
      <div className="flex max-w-md flex-col gap-3 rounded-lg border border-red-500/40 bg-card p-4 text-sm text-card-foreground shadow">
        <div className="flex items-center gap-2 font-medium">
          <TriangleAlert className="h-4 w-4 text-red-600" /> {title}
        </div>
        <pre className="max-h-32 overflow-auto whitespace-pre-wrap break-words text-xs text-muted-foreground">{error.message}</pre>
        {children && <div className="flex flex-wrap gap-2">{children}</div>}
      </div>
    </div>
  );
}
