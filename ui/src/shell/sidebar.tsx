// Sidebar: the navigation column with the product head, the route links, the workspace list and the
// active chat provider; it collapses to icons and remembers that in local storage.
import { FileText, PanelLeftClose, PanelLeftOpen } from "lucide-react";
import { NavLink, useLocation } from "react-router";
import { sourcesSummary } from "../api/format";
import { providerById } from "../api/providers";
import { cn } from "../components/cn";
import { Tooltip } from "../components/tooltip";
import { useLocalFlag } from "../stores/local_flags";
import { useSettingsStore } from "../stores/settings";
import { useWorkspacesStore } from "../stores/workspaces";
import { NAV_ITEMS, isNavActive } from "./nav_items";

export function Sidebar() {
  const [collapsed, setCollapsed] = useLocalFlag("sidebar.collapsed");
  const { pathname } = useLocation();
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const activeId = useWorkspacesStore((s) => s.activeId);
  const setActive = useWorkspacesStore((s) => s.setActive);
  const chatProvider = useSettingsStore((s) => s.settings?.active_chat_provider);
  const chatLabel = providerById(chatProvider)?.label ?? (chatProvider || "—");

  const toggle = () => setCollapsed(!collapsed);
  const toggleLabel = collapsed ? "Expand sidebar" : "Collapse sidebar";

  return (
    <aside
      data-collapsed={collapsed ? "true" : "false"}
      className={cn(
        "flex h-full shrink-0 flex-col border-r bg-card transition-[width] duration-[var(--duration-slow)] ease-[var(--ease-drawer)]",
        collapsed ? "w-14" : "w-64",
      )}
    >
      <div className={cn("flex h-14 items-center gap-2.5 border-b", collapsed ? "justify-center px-0" : "px-4")}>
        <div className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-gradient-to-br from-primary to-primary/70 text-primary-foreground shadow-low">
          <FileText className="size-4" aria-hidden />
        </div>
        {!collapsed && (
          <div className="min-w-0">
            <div className="truncate text-sm font-bold tracking-tight">Veldaquist</div>
            <div className="truncate text-[11px] text-muted-foreground">Answers with citations</div>
          </div>
        )}
      </div>

      <nav aria-label="Main" className={cn("flex flex-col gap-0.5 py-3", collapsed ? "items-center px-0" : "px-2")}>
        {NAV_ITEMS.map((item) => {
          const active = isNavActive(item.to, pathname);
          const Icon = item.icon;
          return (
            <Tooltip key={item.to} content={item.label} side="right" disabled={!collapsed}>
              <NavLink
                to={item.to}
                aria-label={collapsed ? item.label : undefined}
                aria-current={active ? "page" : undefined}
                className={cn(
                  "press relative flex items-center rounded-md text-sm font-medium outline-none focus-visible:ring-2 focus-visible:ring-ring",
                  collapsed ? "size-9 justify-center" : "h-9 gap-2.5 px-2.5",
                  active
                    ? "bg-accent text-accent-foreground"
                    : "text-muted-foreground hover:bg-accent/70 hover:text-accent-foreground",
                )}
              >
                {active && !collapsed && (
                  <span aria-hidden className="absolute inset-y-1.5 left-0 w-0.5 rounded-full bg-primary" />
                )}
                <Icon className={cn("size-4 shrink-0", active && "text-primary")} aria-hidden />
                {!collapsed && <span className="truncate">{item.label}</span>}
              </NavLink>
            </Tooltip>
          );
        })}
      </nav>

      {!collapsed ? (
        <div className="flex min-h-0 flex-1 flex-col border-t px-2 pt-3">
          <div className="px-2.5 pb-1.5 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">
            Workspaces
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto pb-2">
            {workspaces.length === 0 ? (
              <div className="px-2.5 py-1.5 text-xs text-muted-foreground">No workspaces yet</div>
            ) : (
              workspaces.map((w) => {
                const summary = sourcesSummary(w.sources);
                const active = w.id === activeId;
                return (
                  <button
                    key={w.id}
                    type="button"
                    title={summary}
                    aria-pressed={active}
                    onClick={() => setActive(w.id)}
                    className={cn(
                      "press relative mb-0.5 flex w-full flex-col items-start rounded-md px-2.5 py-1.5 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring",
                      active ? "bg-accent text-accent-foreground" : "text-foreground/85 hover:bg-accent/70",
                    )}
                  >
                    {active && (
                      <span aria-hidden className="absolute inset-y-1.5 left-0 w-0.5 rounded-full bg-primary" />
                    )}
                    <span className="w-full truncate text-sm font-medium">{w.name}</span>
                    <span className="w-full truncate text-[11px] text-muted-foreground">{summary}</span>
                  </button>
                );
              })
            )}
          </div>
        </div>
      ) : (
        <div className="flex-1" />
      )}

      <div className={cn("border-t py-2.5", collapsed ? "flex flex-col items-center px-0" : "px-2")}>
        {!collapsed && (
          <div className="truncate px-2.5 pb-2 text-[11px] text-muted-foreground">
            Chat via <span className="font-medium text-foreground/80">{chatLabel}</span>
          </div>
        )}
        <Tooltip content={toggleLabel} side="right">
          <button
            type="button"
            aria-label={toggleLabel}
            aria-pressed={collapsed}
            onClick={toggle}
            className={cn(
              "press flex items-center rounded-md text-sm text-muted-foreground outline-none hover:bg-accent hover:text-accent-foreground focus-visible:ring-2 focus-visible:ring-ring",
              collapsed ? "size-9 justify-center" : "h-8 w-full gap-2 px-2.5",
            )}
          >
            {collapsed ? (
              <PanelLeftOpen className="size-4" aria-hidden />
            ) : (
              <PanelLeftClose className="size-4" aria-hidden />
            )}
            {!collapsed && <span>Collapse</span>}
          </button>
        </Tooltip>
      </div>
    </aside>
  );
}
