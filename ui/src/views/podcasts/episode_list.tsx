// The episode list of the left column: one item per episode, the open one outlined, each with its delete
// button (which does not open the episode).
import { Clock, Headphones, Trash2 } from "lucide-react";
import type { PodcastSummary } from "../../api/types";
import { cn } from "../../components/cn";
import { formatAgo } from "../../lib/format_ago";
import { plural } from "../../lib/plural";

export interface EpisodeListProps {
  episodes: PodcastSummary[];
  openId: string | null;
  onOpen: (episode: PodcastSummary) => void;
  onDelete: (episode: PodcastSummary) => void;
}

export function EpisodeList({ episodes, openId, onOpen, onDelete }: EpisodeListProps) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">
        {plural(episodes.length, "episode")}
      </h3>
      {episodes.length === 0 ? (
        <p className="text-sm text-muted-foreground">No episodes yet. Fill the form above to generate your first one.</p>
      ) : (
        <ul className="stagger flex flex-col gap-2">
          {episodes.map((e) => (
            <li
              key={e.id}
              data-testid="podcast-episode"
              className={cn(
                "lift relative rounded-lg border bg-card transition-colors hover:bg-accent/50",
                e.id === openId && "border-primary ring-1 ring-primary",
              )}
            >
              <button
                type="button"
                onClick={() => onOpen(e)}
                aria-current={e.id === openId ? "true" : undefined}
                className={cn(
                  "flex w-full flex-col gap-1 rounded-lg p-3 pr-10 text-left",
                  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                )}
              >
                <span className="line-clamp-2 text-sm font-medium leading-snug">{e.title}</span>
                {e.description && (
                  <span className="line-clamp-2 text-xs text-muted-foreground">{e.description}</span>
                )}
                <span className="mt-1 flex items-center gap-3 text-xs text-muted-foreground">
                  <span className="inline-flex items-center gap-1">
                    <Headphones className="size-3.5" /> {e.turn_count} turns
                  </span>
                  <span className="inline-flex items-center gap-1">
                    <Clock className="size-3.5" /> {formatAgo(e.created_at)}
                  </span>
                </span>
              </button>
              <button
                type="button"
                title="Delete episode"
                aria-label="Delete episode"
                onClick={() => onDelete(e)}
                className={cn(
                  "press absolute bottom-2 right-2 inline-flex size-7 items-center justify-center rounded-md",
                  "text-muted-foreground hover:bg-destructive/10 hover:text-destructive",
                  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                )}
              >
                <Trash2 className="size-3.5" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
