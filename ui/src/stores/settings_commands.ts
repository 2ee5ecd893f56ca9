// What the settings view runs besides settings edits: a provider's connection test, the update check and
// install, the local telemetry log, and the slide themes offered as the default. Failures the user asked
// about are told as toasts; what only fills a list quietly gives its fallback.
import { errorText } from "../api/errors";
import { settingsApi } from "../api/settings";
import { slidesApi } from "../api/slides";
import { telemetryApi } from "../api/telemetry";
import type { TelemetryEvent, UpdateCheck } from "../api/types";
import { updaterApi } from "../api/updater";
import { notify } from "./notify";

export type ProviderOutcome = { ok: true; latency: number | null } | { ok: false; error: string };

/** Tests one provider in one mode, as the back end's provider test does. */
export async function testProvider(provider: string, mode: "chat" | "embed"): Promise<ProviderOutcome> {
  try {
    const result = await settingsApi.testProvider(provider, mode);
    return result.ok ? { ok: true, latency: result.latency_ms } : { ok: false, error: result.error ?? "failed" };
  } catch (err) {
    return { ok: false, error: errorText(err) };
  }
}

/** Asks for a newer version and says what came of it; null when the check itself failed. */
export async function checkForUpdates(): Promise<UpdateCheck | null> {
  try {
    const result = await updaterApi.check();
    if (result.error) notify({ variant: "error", title: "Update check failed", description: result.error });
    else if (!result.available) notify({ variant: "info", title: "You're on the latest version" });
    return result;
  } catch (err) {
    notify({ variant: "error", title: "Update check failed", description: errorText(err) });
    return null;
  }
}

export async function installUpdate(): Promise<void> {
  try {
    await updaterApi.install();
    notify({ variant: "success", title: "Update installed", description: "Restart the app to apply." });
  } catch (err) {
    notify({ variant: "error", title: "Install failed", description: errorText(err) });
  }
}

/** The number of stored telemetry events; null when it could not be read. */
export async function telemetryCount(): Promise<number | null> {
  try {
    const summary = await telemetryApi.summary();
    return typeof summary?.count === "number" ? summary.count : null;
  } catch {
    return null;
  }
}

/** The last `limit` telemetry events, newest first; null when they could not be read. */
export async function telemetryLog(limit: number): Promise<TelemetryEvent[] | null> {
  try {
    const events = await telemetryApi.list(limit);
    return [...(Array.isArray(events) ? events : [])].reverse();
  } catch (err) {
    notify({ variant: "error", title: "Read failed", description: errorText(err) });
    return null;
  }
}

/** Wipes the stored telemetry events (the confirmation is the caller's); false when it failed. */
export async function clearTelemetry(): Promise<boolean> {
  try {
    await telemetryApi.clear();
    notify({ variant: "info", title: "Telemetry cleared" });
    return true;
  } catch (err) {
    notify({ variant: "error", title: "Clear failed", description: errorText(err) });
    return false;
  }
}

export interface ThemeChoice {
  id: string;
  name: string;
}

/** The slide themes by id and name, for the default theme picker; none when they could not be read. */
export async function slideThemeChoices(): Promise<ThemeChoice[]> {
  try {
    const list = await slidesApi.listThemes();
    return (Array.isArray(list) ? list : [])
      .map((t) => ({ id: String(t["id"] ?? ""), name: String(t["name"] ?? t["id"] ?? "") }))
      .filter((t) => t.id !== "");
  } catch {
    return [];
  }
}
