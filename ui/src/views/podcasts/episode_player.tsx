// EpisodePlayer: the open episode's header, the player bar and the transcript that follows the speech.
import {
  ArrowLeft,
  AudioLines,
  Pause,
  Play,
  SkipBack,
  SkipForward,
  Square,
  Volume2,
  VolumeX,
} from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import type { Podcast, PodcastTurn } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { cn } from "../../components/cn";
import { Tooltip } from "../../components/tooltip";
import { playerControls, type PlayerStatus } from "../../lib/speech_player";
import { useSpeechPlayer } from "./use_speech_player";

const SPEAKER_COLOUR = { host: "#fb7185", expert: "#38bdf8" } as const;
/** The same colours at 70 % opacity, for the row's left border. */
const SPEAKER_BORDER = { host: "rgb(251 113 133 / 0.7)", expert: "rgb(56 189 248 / 0.7)" } as const;

export interface EpisodePlayerProps {
  episode: Podcast;
  onBack: () => void;
}

export function EpisodePlayer({ episode, onBack }: EpisodePlayerProps) {
  const turns = episode.turns;
  const player = useSpeechPlayer(turns);
  const c = playerControls(player, turns.length);
  const rows = useRef<(HTMLButtonElement | null)[]>([]);
  const lastIndex = useRef(player.activeIndex);

  useEffect(() => {
    if (lastIndex.current === player.activeIndex) return;
    lastIndex.current = player.activeIndex;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;
    rows.current[player.activeIndex]?.scrollIntoView?.({ behavior: reduced ? "auto" : "smooth", block: "center" });
  }, [player.activeIndex]);

  const main =
    c.main === "pause"
      ? { label: "Pause", icon: <Pause />, run: player.pause }
      : c.main === "resume"
        ? { label: "Resume", icon: <Play />, run: player.resume }
        : { label: "Play", icon: <Play />, run: player.play };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex flex-col gap-2 border-b px-8 pb-4 pt-6">
        <div className="flex items-center gap-2">
          <Badge variant="secondary">
            <AudioLines className="size-3" /> Audio overview
          </Badge>
          <Badge variant="outline">{turns.length} turns</Badge>
          {player.unsupported && (
            <Badge variant="warning">
              <VolumeX className="size-3" /> TTS unavailable
            </Badge>
          )}
          <Button variant="ghost" size="sm" className="ml-auto" onClick={onBack}>
            <ArrowLeft /> Back to list
          </Button>
        </div>
        <h2 className="truncate text-xl font-semibold tracking-tight" title={episode.title}>
          {episode.title}
        </h2>
        {episode.description && <p className="line-clamp-2 text-sm text-muted-foreground">{episode.description}</p>}

        <div className="mt-2 flex items-center gap-1.5 rounded-xl border bg-card p-2 shadow-low" data-testid="player-bar">
          <BarButton label="Previous turn" disabled={c.prevDisabled} onClick={player.prev}>
            <SkipBack />
          </BarButton>
          <Tooltip content={main.label}>
            <Button size="icon" className="rounded-full" aria-label={main.label} disabled={c.mainDisabled} onClick={main.run}>
              {main.icon}
            </Button>
          </Tooltip>
          <BarButton label="Next turn" disabled={c.nextDisabled} onClick={player.next}>
            <SkipForward />
          </BarButton>
          <BarButton label="Stop" disabled={c.stopDisabled} onClick={player.stop}>
            <Square />
          </BarButton>
          <Volume2 className="ml-2 size-4 shrink-0 text-muted-foreground" aria-hidden />
          <div className="mx-2 h-1 min-w-0 flex-1 overflow-hidden rounded-full bg-secondary" aria-hidden>
            <div
              className="h-full rounded-full bg-primary transition-[width] duration-300"
              style={{ width: `${c.percent}%` }}
            />
          </div>
          <span className="shrink-0 pr-2 text-xs tabular-nums text-muted-foreground" data-testid="player-position">
            {c.position} / {turns.length}
          </span>
        </div>
        {player.problem && (
          <p role="alert" className="text-sm text-destructive" data-testid="player-problem">
            {player.problem}
          </p>
        )}
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto px-8 py-6">
        {turns.length === 0 ? (
          <p className="mx-auto max-w-3xl text-sm text-muted-foreground">
            This episode has no dialogue. Try regenerating.
          </p>
        ) : (
          <ol className="mx-auto flex max-w-3xl flex-col gap-1.5" data-testid="transcript">
            {turns.map((turn, i) => (
              <li key={i}>
                <TranscriptRow
                  turn={turn}
                  index={i}
                  activeIndex={player.activeIndex}
                  status={player.status}
                  onJump={player.jumpTo}
                  rowRef={(el) => {
                    rows.current[i] = el;
                  }}
                />
              </li>
            ))}
          </ol>
        )}
      </div>
    </div>
  );
}

/**
 * A player-bar button whose tooltip and accessible name are `label`. The tooltip is drawn by the page (not
 * the native title, which the window keeps showing after the label changed, "Play" while playing) and
 * closes when the button is pressed.
 */
function BarButton({ label, ...rest }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip content={label}>
      <Button variant="ghost" size="icon" aria-label={label} {...rest} />
    </Tooltip>
  );
}

interface TranscriptRowProps {
  turn: PodcastTurn;
  index: number;
  activeIndex: number;
  status: PlayerStatus;
  onJump: (index: number) => void;
  rowRef: (el: HTMLButtonElement | null) => void;
}

function TranscriptRow({ turn, index, activeIndex, status, onJump, rowRef }: TranscriptRowProps) {
  const who = turn.speaker === "host" ? "host" : "expert";
  const active = index === activeIndex && status !== "idle";
  const past = index < activeIndex && status !== "ended" && !active;
  return (
    <button
      ref={rowRef}
      type="button"
      title="Click to jump here"
      data-active={active}
      data-past={past}
      onClick={() => onJump(index)}
      style={{ borderLeftColor: SPEAKER_BORDER[who] }}
      className={cn(
        "flex w-full flex-col gap-1 rounded-r-lg border-l-2 px-4 py-3 text-left hover:bg-accent/50",
        "transition-[background-color,box-shadow,opacity] duration-200",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        active && "bg-accent shadow-mid hover:bg-accent",
        past && "opacity-50",
      )}
    >
      <span className="flex items-center gap-2 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">
        <span
          className={cn("size-2 shrink-0 rounded-full", active && "animate-pulse")}
          style={{ backgroundColor: SPEAKER_COLOUR[who] }}
          aria-hidden
        />
        {who === "host" ? "Host" : "Expert"}
        {active && <span className="font-medium normal-case tracking-normal text-primary">— now speaking</span>}
      </span>
      <span className={cn("text-sm leading-relaxed", active ? "text-foreground" : "text-muted-foreground")}>
        {turn.text}
      </span>
    </button>
  );
}
