// The routed main area. Every view is its own chunk, so the first chunk holds only the shell and the
// page paints before the views' code is parsed; the shell asks for all of them right after the first
// paint (preloadViews), so they are usually in place before the settings arrive and a view first shows.
// Unknown paths and "/" go to the chat view without leaving a history entry.
import { lazy, Suspense, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { Button } from "../components/button";
import { ErrorBoundary, FaultNotice } from "../components/error_boundary";

const importers = {
  chat: () => import("../views/chat/chat_view").then((m) => ({ default: m.ChatView })),
  workspaces: () => import("../views/workspaces/workspaces_view").then((m) => ({ default: m.WorkspacesView })),
  graph: () => import("../views/graph/graph_view").then((m) => ({ default: m.GraphView })),
  podcasts: () => import("../views/podcasts/audio_overview_view").then((m) => ({ default: m.AudioOverviewView })),
  slides: () => import("../views/slides/slides_view").then((m) => ({ default: m.SlidesView })),
  slideEditor: () => import("../views/slides/slide_editor_view").then((m) => ({ default: m.SlideEditorView })),
  settings: () => import("../views/settings/settings_view").then((m) => ({ default: m.SettingsView })),
};

const ChatView = lazy(importers.chat);
const WorkspacesView = lazy(importers.workspaces);
const GraphView = lazy(importers.graph);
const PodcastsView = lazy(importers.podcasts);
const SlidesView = lazy(importers.slides);
const SlideEditorView = lazy(importers.slideEditor);
const SettingsView = lazy(importers.settings);

// Starts loading every view's chunk except the knowledge graph's (three.js is large and only that view
// needs it); a chunk already loaded or on its way is not fetched again.
export function preloadViews(): void {
  for (const [name, load] of Object.entries(importers)) {
    if (name !== "graph") load().catch(() => undefined);
  }
}

function ViewLoading() {
  return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">Loading…</div>;
}

interface WayBack {
  to: string;
  label: string;
}

const TO_CHAT: WayBack = { to: "/chat", label: "Go to chat" };

/** One routed view. A fault while drawing it shows a message in the main area, with a way back, instead
 * of leaving an empty window; moving to another route draws afresh. */
function View({ children, back = TO_CHAT }: { children: ReactNode; back?: WayBack }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    <ErrorBoundary
      resetKeys={[pathname]}
      fallback={(error, reset) => (
        <FaultNotice title="This view ran into a problem and could not be shown." error={error}>
          <Button size="sm" onClick={reset}>
            Try again
          </Button>
          <Button size="sm" variant="outline" onClick={() => navigate(back.to)}>
            {back.label}
          </Button>
        </FaultNotice>
      )}
    >
      <Suspense fallback={<ViewLoading />}>{children}</Suspense>
    </ErrorBoundary>
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/chat" replace />} />
      <Route
        path="/chat"
        element={
          <View back={{ to: "/workspaces", label: "Go to workspaces" }}>
            <ChatView />
          </View>
        }
      />
      <Route
        path="/workspaces"
        element={
          <View>
            <WorkspacesView />
          </View>
        }
      />
      <Route
        path="/graph"
        element={
          <View>
            <GraphView />
          </View>
        }
      />
      <Route
        path="/podcasts"
        element={
          <View>
            <PodcastsView />
          </View>
        }
      />
      <Route
        path="/slides"
        element={
          <View>
            <SlidesView />
          </View>
        }
      />
      <Route
        path="/slides/:id"
        element={
          <View back={{ to: "/slides", label: "Back to deck list" }}>
            <SlideEditorView />
          </View>
        }
      />
      <Route
        path="/settings"
        element={
          <View>
            <SettingsView />
          </View>
        }
      />
      <Route path="*" element={<Navigate to="/chat" replace />} />
    </Routes>
  );
}
