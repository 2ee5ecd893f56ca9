// The usage-log group.
import { invokeCommand } from "./bridge";
import type { TelemetryEvent } from "./types";

export const telemetryApi = {
  list: (limit = 200) => invokeCommand<TelemetryEvent[]>("list_telemetry_events", { args: { limit } }),
  summary: () => invokeCommand<{ enabled: boolean; count: number }>("telemetry_summary"),
  clear: () => invokeCommand<void>("clear_telemetry"),
};
