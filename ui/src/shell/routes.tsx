// The routed main area. The knowledge graph and slide views are loaded on demand so three.js, the slide
// renderer and its sanitiser stay out of the first chunk; unknown paths and "/" go to the chat view
// without leaving a history entry.
import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { ChatView } from "../views/chat/chat_view";
import { AudioOverviewView } from "../views/podcasts/audio_overview_view";
import { SettingsView } from "../views/settings/settings_view";
import { WorkspacesView } from "../views/workspaces/workspaces_view";

const GraphView = lazy(() => import("../views/graph/graph_view").then((m) => ({ default: m.GraphView })));
// The slide views carry the renderer and the SVG sanitiser; they load when first opened.
const SlidesView = lazy(() => import("../views/slides/slides_view").then((m) => ({ default: m.SlidesView })));
const SlideEditorView = lazy(() =>
  import("../views/slides/slide_editor_view").then((m) => ({ default: m.SlideEditorView })),
);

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
      <Route
        path="/slides"
        element={
          <Suspense fallback={<ViewLoading />}>
            <SlidesView />
          </Suspense>
        }
      />
      <Route
        path="/slides/:id"
        element={
          <Suspense fallback={<ViewLoading />}>
            <SlideEditorView />
          </Suspense>
        }
      />
      <Route path="/settings" element={<SettingsView />} />
      <Route path="*" element={<Navigate to="/chat" replace />} />
    </Routes>
  );
}
