// SettingsView (route /settings): a header over a scrolling column of cards that edit the settings one
// value at a time; nothing is shown until the settings have been loaded.
import { useEffect } from "react";
import { useLocation } from "react-router";
import { useSettingsStore } from "../../stores/settings";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { AppearanceCard, HotkeyCard, RetrievalCard, WatcherCard } from "./general_cards";
import { PrivacyCard } from "./privacy_card";
import { ActiveProvidersCard, ProvidersCard } from "./provider_cards";
import { SlidesCard } from "./slides_card";
import { UPDATES_CARD_ID, UpdatesCard } from "./updates_card";

export function SettingsView() {
  useStoreNotifier();
  const settings = useSettingsStore((s) => s.settings);
  const loaded = useSettingsStore((s) => s.loaded);
  const { hash } = useLocation();

  // "/settings#updates" opens the view at the Updates card (where a found update is installed).
  useEffect(() => {
    if (hash !== "#updates" || !loaded) return;
    document.getElementById(UPDATES_CARD_ID)?.scrollIntoView({ block: "start" });
  }, [hash, loaded]);

  if (!loaded || !settings) return null;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="border-b bg-background/80 px-8 py-5 backdrop-blur">
        <h1 className="text-xl font-semibold tracking-tight">Settings</h1>
        <p className="mt-1 text-sm text-muted-foreground">
          Bring your own key, or run fully local with Ollama. Keys live in your OS keychain.
        </p>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="stagger mx-auto flex max-w-4xl flex-col gap-5 px-8 py-6">
          <ActiveProvidersCard settings={settings} />
          <ProvidersCard settings={settings} />
          <RetrievalCard settings={settings} />
          <AppearanceCard settings={settings} />
          <WatcherCard settings={settings} />
          <SlidesCard settings={settings} />
          <HotkeyCard settings={settings} />
          <PrivacyCard settings={settings} />
          <UpdatesCard settings={settings} />
        </div>
      </div>
    </div>
  );
}
