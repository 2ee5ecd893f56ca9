// The chat header's workspace picker: the active workspace with its sources, a menu to switch.
import { Check, ChevronDown } from "lucide-react";
import { Link } from "react-router";
import { sourcesSummary } from "../../api/format";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/dropdown_menu";
import { useWorkspacesStore } from "../../stores/workspaces";

export function WorkspacePicker() {
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const activeId = useWorkspacesStore((s) => s.activeId);
  const setActive = useWorkspacesStore((s) => s.setActive);
  const active = workspaces.find((w) => w.id === activeId) ?? null;
  const subtitle = active
    ? sourcesSummary(active.sources)
    : workspaces.length > 0
      ? "Choose a workspace to start chatting"
      : "Create a workspace to get started";

  return (
    <div className="min-w-0 flex-1">
      <DropdownMenu>
        <DropdownMenuTrigger asChild disabled={workspaces.length === 0}>
          <button
            type="button"
            data-testid="workspace-picker"
            className="-mx-1.5 inline-flex max-w-full items-center gap-1 rounded-md px-1.5 py-0.5 text-base font-semibold tracking-tight transition-colors hover:bg-accent disabled:hover:bg-transparent"
          >
            <span className="truncate">{active?.name ?? "Chat"}</span>
            {workspaces.length > 0 && <ChevronDown className="size-4 shrink-0 text-muted-foreground" />}
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-72">
          <DropdownMenuLabel>Workspaces</DropdownMenuLabel>
          {workspaces.map((w) => (
            <DropdownMenuItem key={w.id} onSelect={() => setActive(w.id)}>
              <Check className={w.id === activeId ? "text-primary" : "invisible"} />
              <div className="min-w-0">
                <div className="truncate font-medium">{w.name}</div>
                <div className="truncate text-xs text-muted-foreground">{sourcesSummary(w.sources)}</div>
              </div>
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem asChild>
            <Link to="/workspaces">Manage workspaces</Link>
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <div className="truncate text-xs text-muted-foreground" title={subtitle}>
        {subtitle}
      </div>
    </div>
  );
}
