// The routed main area. The knowledge graph view is loaded on demand so three.js stays out of the first
// chunk; unknown paths and "/" go to the chat view without leaving a history entry.
import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { ChatView } from "../views/chat/chat_view";
import { AudioOverviewView } from "../views/podcasts/audio_overview_view";
import { SettingsView } from "../views/settings/settings_view";
import { SlideEditorView } from "../views/slides/slide_editor_view";
import { SlidesView } from "../views/slides/slides_view";
import { WorkspacesView } from "../views/workspaces/workspaces_view";

const GraphView = lazy(() => import("../views/graph/graph_view").then((m) => ({ default: m.GraphView })));

function ViewLoading() {
  return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">Loading…</div>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/chat" replace />} />
      <Route path="/chat" element={<ChatView />} />
      <Route path="/workspaces" element={<WorkspacesView />} />
      <Route
        path="/graph"
        element={
          <Suspense fallback={<ViewLoading />}>
            <GraphView />
          </Suspense>
        }
      />
      <Route path="/podcasts" element={<AudioOverviewView />} />
      <Route path="/slides" element={<SlidesView />} />
      <Route path="/slides/:id" element={<SlideEditorView />} />
      <Route path="/settings" element={<SettingsView />} />
      <Route path="*" element={<Navigate to="/chat" replace />} />
    </Routes>
  );
}
