// AppFrame: what the shell draws once the settings are in: the sidebar, the routed view and the
// onboarding and quick-ask dialogs. A chunk of its own (with the tooltip and dialog libraries it brings),
// so the first chunk that the page must parse before its first paint holds only the shell's start-up.
import { TooltipProvider } from "../components/tooltip";
import { QuickAskDialog } from "../views/chat/quick_ask_dialog";
import { OnboardingDialog } from "../views/onboarding/onboarding_dialog";
import { AppRoutes } from "./routes";
import { Sidebar } from "./sidebar";

export function AppFrame({ onboardingOpen, onCloseOnboarding }: { onboardingOpen: boolean; onCloseOnboarding: () => void }) {
  return (
    <TooltipProvider delayDuration={300}>
      <div className="flex h-full w-full overflow-hidden bg-background">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
          <AppRoutes />
        </main>
      </div>
      <OnboardingDialog open={onboardingOpen} onClose={onCloseOnboarding} />
      <QuickAskDialog />
    </TooltipProvider>
  );
}

export { preloadViews } from "./routes";
