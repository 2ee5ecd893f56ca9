// PresenterView: the deck full screen, one slide at a time, with keys, blank screens, a laser pointer,
// an elapsed-time clock and a drawer with the speaker notes and the next slide. It never changes the deck.
import { ChevronLeft, ChevronRight, Pause, Play, RotateCcw, StickyNote, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { SlideDeck, Theme } from "../../api/types";
import { aspectDimensions, type AspectDims } from "../../lib/slides/geometry";
import { presenterAction, switchBlank, type Blank } from "../../lib/slides/presenter_keys";
import { FitToBox } from "./fit_to_box";
import { SlideRenderer } from "./renderer/slide_renderer";

export interface PresenterViewProps {
  deck: SlideDeck;
  theme: Theme;
  startIndex?: number;
  onClose: () => void;
}

/** Elapsed milliseconds as hh:mm:ss. */
export function formatElapsed(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}

interface Clock {
  running: boolean;
  startedAt: number;
  accumulated: number;
}

export function elapsedOf(clock: Clock, now: number): number {
  return clock.accumulated + (clock.running ? now - clock.startedAt : 0);
}

function usePrefersReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false);
  useEffect(() => {
    const query = window.matchMedia?.("(prefers-reduced-motion: reduce)");
    if (!query) return;
    const change = () => setReduced(query.matches);
    query.addEventListener("change", change);
    return () => query.removeEventListener("change", change);
  }, []);
  return reduced;
}

export interface PresenterNotesPanelProps {
  open: boolean;
  onClose: () => void;
  notes: string;
  next: SlideDeck["slides"][number] | null;
  nextIndex: number;
  total: number;
  deck: SlideDeck;
  theme: Theme;
  dims: AspectDims;
  reducedMotion: boolean;
}

export function PresenterNotesPanel({ open, onClose, notes, next, nextIndex, total, deck, theme, dims, reducedMotion }: PresenterNotesPanelProps) {
  return (
    <>
      {open && (
        <button
          type="button"
          aria-label="Close notes"
          onClick={onClose}
          style={{ position: "fixed", inset: 0, zIndex: 210, background: "rgba(0, 0, 0, 0.3)", border: 0 }}
        />
      )}
      <aside
        aria-hidden={!open}
        data-notes-open={open ? "1" : "0"}
        style={{
          position: "fixed",
          top: 0,
          right: 0,
          bottom: 0,
          width: "min(440px, 90vw)",
          zIndex: 220,
          background: "rgba(17, 17, 17, 0.97)",
          color: "white",
          display: "flex",
          flexDirection: "column",
          gap: 16,
          padding: 20,
          boxSizing: "border-box",
          transform: open ? "translateX(0%)" : "translateX(100%)",
          transition: reducedMotion ? "none" : "transform 200ms ease-out",
        }}
      >
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
          <h2 style={{ fontSize: 16, fontWeight: 600, margin: 0 }}>Presenter notes</h2>
          <button type="button" title="Close (N)" aria-label="Close (N)" onClick={onClose} className="rounded p-1 hover:bg-white/10">
            <X className="h-4 w-4" />
          </button>
        </div>
        <section>
          <h3 style={{ fontSize: 12, textTransform: "uppercase", opacity: 0.7, margin: "0 0 8px" }}>Up next</h3>
          <div style={{ aspectRatio: "16 / 9", background: "#000", borderRadius: 6, overflow: "hidden" }}>
            {next ? (
              <FitToBox dims={dims} slideKey={next.id} small>
                <SlideRenderer deck={deck} slide={next} theme={theme} index={nextIndex} total={total} />
              </FitToBox>
            ) : (
              <div style={{ display: "flex", height: "100%", alignItems: "center", justifyContent: "center", opacity: 0.7 }}>
                End of deck
              </div>
            )}
          </div>
        </section>
        <section style={{ display: "flex", flexDirection: "column", minHeight: 0, flex: 1 }}>
          <h3 style={{ fontSize: 12, textTransform: "uppercase", opacity: 0.7, margin: "0 0 8px" }}>Speaker notes</h3>
          <div data-testid="speaker-notes" style={{ whiteSpace: "pre-wrap", overflowY: "auto", fontSize: 15, lineHeight: 1.5 }}>
            {notes ? notes : <span style={{ opacity: 0.6 }}>No notes for this slide.</span>}
          </div>
        </section>
      </aside>
    </>
  );
}

const CLOCK_TICK_MS = 250;
// Height of the stage's top strip that holds the Notes button: its 12 px inset, its 28 px and a gap.
const NOTES_STRIP = 48;

export function PresenterView({ deck, theme, startIndex = 0, onClose }: PresenterViewProps) {
  const total = deck.slides.length;
  const last = Math.max(0, total - 1);
  const [index, setIndex] = useState(() => Math.min(last, Math.max(0, Math.trunc(startIndex) || 0)));
  const [blank, setBlank] = useState<Blank>("off");
  const [pointer, setPointer] = useState(false);
  const [notesOpen, setNotesOpen] = useState(false);
  const [clock, setClock] = useState<Clock>(() => ({ running: true, startedAt: Date.now(), accumulated: 0 }));
  const [now, setNow] = useState(() => Date.now());
  const [mouse, setMouse] = useState({ x: 50, y: 50 });
  const reducedMotion = usePrefersReducedMotion();
  const root = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const dims = aspectDimensions(deck.aspect_ratio);

  useEffect(() => {
    const el = root.current;
    // While the presenter is full screen the web view keeps Escape for itself (it leaves full screen and
    // the page never sees the key), so leaving the full screen the presenter asked for closes it too.
    let wasFullScreen = false;
    const onFullScreenChange = () => {
      if (el && document.fullscreenElement === el) {
        wasFullScreen = true;
      } else if (wasFullScreen && !document.fullscreenElement) {
        wasFullScreen = false;
        closeRef.current();
      }
    };
    document.addEventListener("fullscreenchange", onFullScreenChange);
    if (el && document.fullscreenEnabled && !document.fullscreenElement) {
      el.requestFullscreen?.().catch(() => undefined);
    }
    return () => {
      document.removeEventListener("fullscreenchange", onFullScreenChange);
      if (document.fullscreenElement) document.exitFullscreen?.().catch(() => undefined);
    };
  }, []);

  useEffect(() => {
    if (!clock.running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [clock.running]);

  const resetClock = useCallback(() => {
    const at = Date.now();
    setClock({ running: true, startedAt: at, accumulated: 0 });
    setNow(at);
  }, []);
  const togglePause = () => {
    const at = Date.now();
    setNow(at);
    setClock((c) =>
      c.running ? { running: false, startedAt: c.startedAt, accumulated: c.accumulated + (at - c.startedAt) } : { ...c, running: true, startedAt: at },
    );
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = presenterAction(e);
      switch (action) {
        case "next":
        case "prev":
          e.preventDefault();
          setIndex((i) => (action === "next" ? Math.min(last, i + 1) : Math.max(0, i - 1)));
          break;
        case "first":
          setIndex(0);
          break;
        case "last":
          setIndex(last);
          break;
        case "black":
        case "white":
          setBlank((b) => switchBlank(b, action));
          break;
        case "pointer":
          setPointer((p) => !p);
          break;
        case "clock":
          resetClock();
          break;
        case "notes":
          setNotesOpen((o) => !o);
          break;
        case "close":
          closeRef.current();
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [last, resetClock]);

  useEffect(() => {
    if (!pointer) return;
    const move = (e: MouseEvent) => setMouse({ x: e.clientX, y: e.clientY });
    window.addEventListener("mousemove", move);
    return () => window.removeEventListener("mousemove", move);
  }, [pointer]);

  const current = deck.slides[index];
  const next = index < last ? deck.slides[index + 1] : null;
  // The controls over the stage sit on the slide itself, so each has a dark backing of its own: white on
  // nothing would vanish on the light themes.
  const navButton = "absolute top-1/2 -translate-y-1/2 rounded-full bg-black/40 p-2 text-white/60 hover:bg-black/60 disabled:opacity-20";

  return (
    <div
      ref={root}
      data-testid="presenter"
      style={{ position: "fixed", inset: 0, zIndex: 200, background: "black", color: "white", display: "flex", flexDirection: "column" }}
    >
      {/* The top padding is the Notes button's strip, so the button never covers the slide's corner. */}
      <div
        style={{
          position: "relative",
          flex: 1,
          minHeight: 0,
          padding: `${NOTES_STRIP}px 16px 16px`,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        {blank === "off" ? (
          current && (
            <FitToBox dims={dims} slideKey={current.id}>
              <SlideRenderer deck={deck} slide={current} theme={theme} index={index + 1} total={total} />
            </FitToBox>
          )
        ) : (
          <div data-blank={blank} style={{ width: "100%", height: "100%", borderRadius: 8, background: blank === "black" ? "#000" : "#fff" }} />
        )}
        <button type="button" aria-label="Previous slide" className={`${navButton} left-3`} disabled={index === 0} onClick={() => setIndex((i) => Math.max(0, i - 1))}>
          <ChevronLeft className="h-6 w-6" />
        </button>
        <button type="button" aria-label="Next slide" className={`${navButton} right-3`} disabled={index >= last} onClick={() => setIndex((i) => Math.min(last, i + 1))}>
          <ChevronRight className="h-6 w-6" />
        </button>
        <button
          type="button"
          aria-pressed={notesOpen}
          aria-label={notesOpen ? "Hide notes panel" : "Show notes panel"}
          title="Toggle notes (N)"
          onClick={() => setNotesOpen((o) => !o)}
          className="absolute right-3 top-3 flex items-center gap-1 rounded-md bg-black/60 px-2 py-1 text-xs text-white hover:bg-black/80"
        >
          <StickyNote className="h-4 w-4" /> Notes
        </button>
        {pointer && (
          <div
            data-testid="laser-pointer"
            style={{
              position: "fixed",
              left: mouse.x - 12,
              top: mouse.y - 12,
              width: 24,
              height: 24,
              borderRadius: "50%",
              background: "rgba(255, 90, 90, 0.85)",
              boxShadow: "0 0 16px rgba(255, 90, 90, 0.7)",
              zIndex: 250,
              pointerEvents: "none",
            }}
          />
        )}
      </div>
      <div
        className="flex items-center gap-4 border-t border-white/10 px-4 py-2 text-sm"
        style={{ background: "rgba(0, 0, 0, 0.6)", backdropFilter: "blur(8px)" }}
      >
        <span data-testid="presenter-clock" className="font-mono text-2xl tabular-nums">
          {formatElapsed(elapsedOf(clock, now))}
        </span>
        <button type="button" title={clock.running ? "Pause" : "Resume"} aria-label={clock.running ? "Pause" : "Resume"} onClick={togglePause} className="rounded p-1 hover:bg-white/10">
          {clock.running ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
        </button>
        <button type="button" title="Reset timer (T)" aria-label="Reset timer (T)" onClick={resetClock} className="rounded p-1 hover:bg-white/10">
          <RotateCcw className="h-4 w-4" />
        </button>
        <span data-testid="presenter-status" className="flex-1 truncate text-white/70">
          Slide {index + 1} / {total} · Space / → next · ← prev · N notes · B/W blank · P pointer · T reset · Esc exit
        </span>
        <button type="button" title="Exit (Esc)" aria-label="Exit (Esc)" onClick={() => closeRef.current()} className="rounded p-1 hover:bg-white/10">
          <X className="h-4 w-4" />
        </button>
      </div>
      <PresenterNotesPanel
        open={notesOpen}
        onClose={() => setNotesOpen(false)}
        notes={current?.speaker_notes ?? ""}
        next={next}
        nextIndex={index + 2}
        total={total}
        deck={deck}
        theme={theme}
        dims={dims}
        reducedMotion={reducedMotion}
      />
    </div>
  );
}
