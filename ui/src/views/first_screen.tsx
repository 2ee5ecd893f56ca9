// The first screen: the product name and what get_settings answered.
import { useEffect } from "react";
import { SummaryCard } from "../components/summary_card";
import { settingsSummary } from "../lib/settings_summary";
import { useQuickAskStore } from "../stores/quick_ask";
import { useSettingsStore } from "../stores/settings";

export function FirstScreen() {
  const status = useSettingsStore((s) => s.status);
  const view = useSettingsStore((s) => s.view);
  const error = useSettingsStore((s) => s.error);
  const load = useSettingsStore((s) => s.load);
  const openings = useQuickAskStore((s) => s.openings);
  const install = useQuickAskStore((s) => s.install);

  useEffect(() => {
    void install().then(load);
  }, [install, load]);

  return (
    <main className="first-screen">
      <header>
        <h1>Veldaquist</h1>
        <p className="tagline">Local RAG for your documents (BYOK)</p>
      </header>
      {status === "ready" && view && <SummaryCard title="Settings" lines={settingsSummary(view)} />}
      {status === "loading" && <p className="muted">Loading settings…</p>}
      {status === "error" && <p className="error">{error}</p>}
      <p className="muted" data-testid="quick-ask-count">
        Quick ask opened {openings} {openings === 1 ? "time" : "times"}
      </p>
    </main>
  );
}
