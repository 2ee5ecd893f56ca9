// The sidebar's navigation entries, in sidebar order, and the rule that highlights an entry.
import { Headphones, Library, MessageSquare, Network, Presentation, Settings, type LucideIcon } from "lucide-react";

export interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { to: "/chat", label: "Chat", icon: MessageSquare },
  { to: "/workspaces", label: "Workspaces", icon: Library },
  { to: "/podcasts", label: "Audio Overview", icon: Headphones },
  { to: "/slides", label: "Slides", icon: Presentation },
  { to: "/graph", label: "Knowledge Graph", icon: Network },
  { to: "/settings", label: "Settings", icon: Settings },
];

/** Whether the entry for `route` is current at `pathname` (the route itself or a route under it). */
export function isNavActive(route: string, pathname: string): boolean {
  return pathname === route || pathname.startsWith(route + "/");
}
