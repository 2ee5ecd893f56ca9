// The sidebar's collapsed flag ("sidebar.collapsed"): "1" collapsed, anything else or no storage expanded.
import { readFlag, writeFlag, type FlagStorage } from "../api/local_flags";

export const SIDEBAR_COLLAPSED_KEY = "sidebar.collapsed";

export function readSidebarCollapsed(storage?: FlagStorage | null): boolean {
  return storage === undefined ? readFlag(SIDEBAR_COLLAPSED_KEY) : readFlag(SIDEBAR_COLLAPSED_KEY, storage);
}

export function writeSidebarCollapsed(collapsed: boolean, storage?: FlagStorage | null): void {
  if (storage === undefined) writeFlag(SIDEBAR_COLLAPSED_KEY, collapsed);
  else writeFlag(SIDEBAR_COLLAPSED_KEY, collapsed, storage);
}
