// Pure helpers that turn the settings record into the short lines of the first screen.
import type { SettingsView } from "../api/types";

export interface SummaryLine {
  label: string;
  value: string;
}

function text(value: unknown): string {
  if (value === undefined || value === null || value === "") return "—";
  return typeof value === "string" ? value : JSON.stringify(value);
}

export function settingsSummary(view: SettingsView): SummaryLine[] {
  const s = view.settings;
  const keys = Object.entries(view.keys_present ?? {})
    .filter(([, present]) => present)
    .map(([id]) => id);
  return [
    { label: "Chat provider", value: text(s["active_chat_provider"]) },
    { label: "Embedding provider", value: text(s["active_embed_provider"]) },
    { label: "Quick-ask hotkey", value: text(s["quick_ask_hotkey"]) },
    { label: "Keys present", value: keys.length === 0 ? "none" : keys.join(", ") },
  ];
}
