// AudioOverviewView (/podcasts): the generation form and the episode list of the active workspace on the
// left, the open episode (or an introduction) on the right. Lists and running generations live in
// PodcastStore for the window's life; the open episode is this view's own.
import { Headphones, Library } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { sourcesSummary } from "../../api/format";
import { providerById } from "../../api/providers";
import type { Podcast, PodcastOptions, PodcastSummary, Workspace } from "../../api/types";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/card";
import { cn } from "../../components/cn";
import { usePodcastStore } from "../../stores/podcasts";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { confirmAction } from "../../api/dialogs";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { EpisodeList } from "./episode_list";
import { EpisodePlayer } from "./episode_player";
import { PodcastGenerateForm } from "./podcast_generate_form";

const NO_EPISODES: PodcastSummary[] = [];

export function AudioOverviewView() {
  useStoreNotifier();
  const workspace = useWorkspacesStore((s) => s.workspaces.find((w) => w.id === s.activeId) ?? null);
  if (!workspace) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
        <Library className="size-10 text-muted-foreground" />
        <h2 className="text-lg font-semibold">Pick a workspace</h2>
        <p className="max-w-sm text-sm text-muted-foreground">
          Audio overviews are generated per workspace from its indexed documents. Create or select one from the
          sidebar to continue.
        </p>
      </div>
    );
  }
  return <WorkspaceAudio key={workspace.id} workspace={workspace} />;
}

/** The amber notice when the active chat provider needs a key that is not stored, else null. */
function useDisabledReason(): string | null {
  return useSettingsStore((s) => {
    const provider = providerById(s.settings?.active_chat_provider);
    if (!provider?.needsApiKey || s.keysPresent[provider.id]) return null;
    return `Set your ${provider.label} API key in Settings to generate audio.`;
  });
}

function WorkspaceAudio({ workspace }: { workspace: Workspace }) {
  const ws = workspace.id;
  const episodes = usePodcastStore((s) => s.byWorkspace[ws] ?? NO_EPISODES);
  const inflight = usePodcastStore((s) => s.inflight[ws] ?? null);
  const loadList = usePodcastStore((s) => s.loadList);
  const generate = usePodcastStore((s) => s.generate);
  const cancel = usePodcastStore((s) => s.cancel);
  const loadEpisode = usePodcastStore((s) => s.loadEpisode);
  const deleteEpisode = usePodcastStore((s) => s.deleteEpisode);
  const disabledReason = useDisabledReason();

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [episode, setEpisode] = useState<Podcast | null>(null);
  const [loading, setLoading] = useState(false);
  // The episode asked for last: an answer for any other (an earlier click) is dropped.
  const wanted = useRef<string | null>(null);

  useEffect(() => {
    let current = true;
    void loadList(ws, () => current);
    return () => {
      current = false;
      wanted.current = null;
    };
  }, [ws, loadList]);

  const close = useCallback(() => {
    wanted.current = null;
    setSelectedId(null);
    setEpisode(null);
    setLoading(false);
  }, []);

  const open = async (summary: PodcastSummary) => {
    wanted.current = summary.id;
    setSelectedId(summary.id);
    setEpisode(null);
    setLoading(true);
    const loaded = await loadEpisode(ws, summary.id);
    if (wanted.current !== summary.id) return;
    setLoading(false);
    if (loaded) setEpisode(loaded);
    else close();
  };

  const remove = async (summary: PodcastSummary) => {
    if (!(await confirmAction(`Delete "${summary.title}"? This can't be undone.`))) return;
    if ((await deleteEpisode(ws, summary.id)) && wanted.current === summary.id) close();
  };

  return (
    <div className="flex h-full min-h-0 flex-1">
      <aside
        className={cn(
          "w-[380px] shrink-0 flex-col border-r bg-background",
          selectedId !== null ? "hidden xl:flex" : "flex",
        )}
        aria-label="Audio overviews"
      >
        <header className="flex items-start gap-3 border-b px-5 py-4">
          <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-primary/10 text-primary">
            <Headphones className="size-4" />
          </div>
          <div className="min-w-0">
            <h1 className="text-base font-semibold leading-tight">Audio overviews</h1>
            <p className="truncate text-xs text-muted-foreground" title={sourcesSummary(workspace.sources)}>
              {workspace.name} · {sourcesSummary(workspace.sources)}
            </p>
          </div>
        </header>
        <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-5">
          <PodcastGenerateForm
            inflight={inflight}
            disabledReason={disabledReason}
            onGenerate={(options: PodcastOptions) => generate(ws, options)}
            onCancel={() => void cancel(ws)}
          />
          <EpisodeList
            episodes={episodes}
            openId={selectedId}
            onOpen={(e) => void open(e)}
            onDelete={(e) => void remove(e)}
          />
        </div>
      </aside>

      <section className="min-w-0 flex-1 overflow-hidden" aria-label="Episode">
        {selectedId === null ? (
          <IntroCard hasEpisodes={episodes.length > 0} />
        ) : loading || episode === null ? (
          <div className="flex h-full items-center justify-center text-sm text-muted-foreground">Loading episode…</div>
        ) : (
          <EpisodePlayer episode={episode} onBack={close} />
        )}
      </section>
    </div>
  );
}

function IntroCard({ hasEpisodes }: { hasEpisodes: boolean }) {
  return (
    <div className="flex h-full items-center justify-center overflow-y-auto p-8">
      <Card className="fade-in w-full max-w-xl">
        <CardHeader>
          <div className="mb-2 flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
            <Headphones className="size-5" />
          </div>
          <CardTitle className="text-xl">Turn this workspace into a podcast</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-4 text-sm">
          <p className="text-muted-foreground">
            Two AI hosts read your documents and explain them in conversation. A curious host asks the questions a
            smart non-expert would, an expert answers from the source material. Stays grounded — everything is drawn
            from what you indexed.
          </p>
          <ul className="flex list-disc flex-col gap-1.5 pl-5 text-muted-foreground marker:text-primary">
            <li>Pick a focus or leave it empty for a general overview.</li>
            <li>
              Plays back through your computer's voice synthesizer — fully offline, nothing leaves your machine apart
              from the text the chat provider sees.
            </li>
            <li>Click any line in the transcript to jump there.</li>
          </ul>
          <p className="font-medium">
            {hasEpisodes
              ? "Open one of your episodes from the list, or generate another."
              : "Use the form on the left to generate your first episode."}
          </p>
        </CardContent>
      </Card>
    </div>
  );
}
