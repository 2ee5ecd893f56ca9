// AppShellView: the root of the page. Loads the settings and workspaces once, keeps the theme in step
// with the system, and draws the sidebar, the routed view and the onboarding and quick-ask dialogs (the
// frame, loaded on demand: until it is in, "Loading…" stays).
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useToast } from "../components/toast";
import { useSettingsStore } from "../stores/settings";
import { useQuickAskStore } from "../stores/quick_ask";
import { installAppSubscriptions } from "../stores/subscriptions";
import { LoadingScreen } from "./loading_screen";
import { loadStartupSettings, runStartup, type StartupHooks } from "./startup";
import { applyThemeClass, watchSystemTheme } from "./theme";

const loadFrame = () => import("./app_frame");
const AppFrame = lazy(() => loadFrame().then((m) => ({ default: m.AppFrame })));

// The frame and the views' chunks start loading once the first frame is out, while the settings are on
// their way.
function preloadFrameAndViews(): void {
  loadFrame()
    .then((m) => m.preloadViews())
    .catch(() => undefined);
}

let subscriptionsInstalled = false;

function installSubscriptionsOnce(): void {
  if (subscriptionsInstalled) return;
  subscriptionsInstalled = true;
  // The hotkey's arrival is logged to the console by this store (the window's smoke test reads it).
  void useQuickAskStore.getState().install();
  installAppSubscriptions().catch((err: unknown) => console.warn("veldaquist: subscriptions failed", err));
}

export function AppShellView() {
  const loaded = useSettingsStore((s) => s.loaded);
  const version = useSettingsStore((s) => s.settings?.version);
  const { push } = useToast();
  const [onboardingOpen, setOnboardingOpen] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const hooksRef = useRef<StartupHooks | null>(null);
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => {
    installSubscriptionsOnce();
    let alive = true;
    const hooks: StartupHooks = {
      alive: () => alive,
      push,
      openOnboarding: () => setOnboardingOpen(true),
      openUpdates: () => navigateRef.current("/settings#updates"),
      settingsFailed: setLoadError,
    };
    hooksRef.current = hooks;
    void runStartup(hooks);
    const frame = requestAnimationFrame(() => setTimeout(preloadFrameAndViews, 0));
    return () => {
      alive = false;
      cancelAnimationFrame(frame);
    };
    // Start-up runs once per mount; push is stable.
  }, [push]);

  useEffect(
    () =>
      watchSystemTheme(() => {
        // Until the settings arrive (or when they failed to load) the page follows the system too.
        if ((useSettingsStore.getState().settings?.ui?.theme ?? "system") === "system") applyThemeClass("system");
      }),
    [],
  );

  const retry = useCallback(() => {
    const hooks = hooksRef.current;
    if (!hooks) return;
    setLoadError(null);
    void loadStartupSettings(hooks);
  }, []);

  if (!loaded) return <LoadingScreen error={loadError} onRetry={retry} />;

  return (
    <>
      <Suspense fallback={<LoadingScreen error={null} onRetry={retry} />}>
        <AppFrame onboardingOpen={onboardingOpen} onCloseOnboarding={() => setOnboardingOpen(false)} />
      </Suspense>
      <span hidden data-testid="settings-version">
        {version ?? ""}
      </span>
    </>
  );
}
