// The slide jobs in flight (generations and one-slide regenerations), the commands that start and cancel
// them, and their events: subscribed once for the window's life, so a generation that ends while another
// view is shown still clears its entry and updates its deck list.
import type { StateCreator } from "zustand";
import type { UnlistenFn } from "../api/bridge";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { slidesApi } from "../api/slides";
import type { Slide, SlideDeckSummary, SlideStatus } from "../api/types";
import { EarlyEvents } from "./early_events";
import { notify } from "./notify";
import type { SlidesInflight, SlidesState, SlidesStoreApi } from "./slides_types";

export type JobsSlice = Pick<
  SlidesState,
  | "inflight"
  | "startInflight"
  | "updateInflight"
  | "setInflightOutline"
  | "clearInflight"
  | "generate"
  | "cancelGeneration"
  | "regenerateSlide"
>;

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

// Job events that arrive before the command that started the job has returned its request id.
export const EARLY_EVENT_TTL_MS = 15_000;
const early = new EarlyEvents(EARLY_EVENT_TTL_MS, 2_000);
// Workspaces whose slides_generate has not answered yet: a second submit then starts nothing.
const starting = new Set<string>();

export const createJobsSlice: StateCreator<SlidesState, [], [], JobsSlice> = (set, get, store) => ({
  inflight: {},

  startInflight: (e) => {
    set((s) => ({
      inflight: {
        ...s.inflight,
        [e.request_id]: {
          request_id: e.request_id,
          workspace_id: e.workspace_id,
          deck_id: e.deck_id,
          phase: e.initialPhase ?? "preparing",
          message: e.initialMessage ?? "Starting…",
          started_at: Date.now(),
          outline: [],
          regeneration: e.regeneration !== undefined,
          slide_id: e.regeneration?.slide_id ?? null,
          prior_status: e.regeneration?.prior_status ?? null,
        },
      },
    }));
    early.replay(e.request_id);
  },
  updateInflight: (requestId, phase, message) =>
    set((s) => {
      const entry = s.inflight[requestId];
      if (!entry) return {};
      return { inflight: { ...s.inflight, [requestId]: { ...entry, phase, message } } };
    }),
  setInflightOutline: (deckId, titles) =>
    set((s) => {
      let changed = false;
      const inflight: Record<string, SlidesInflight> = {};
      for (const [id, entry] of Object.entries(s.inflight)) {
        if (entry.deck_id === deckId) {
          inflight[id] = { ...entry, outline: [...titles] };
          changed = true;
        } else inflight[id] = entry;
      }
      return changed ? { inflight } : {};
    }),
  clearInflight: (requestId) => set((s) => ({ inflight: without(s.inflight, requestId) })),

  generate: async (workspaceId, options) => {
    const running = Object.values(get().inflight).some((e) => e.workspace_id === workspaceId && !e.regeneration);
    if (running || starting.has(workspaceId)) return false;
    starting.add(workspaceId);
    try {
      const { request_id, deck_id } = await slidesApi.generate(workspaceId, options);
      get().startInflight({ request_id, workspace_id: workspaceId, deck_id });
      return true;
    } catch (err) {
      notify({ variant: "error", title: "Could not start generation", description: errorText(err) });
      return false;
    } finally {
      starting.delete(workspaceId);
    }
  },
  cancelGeneration: (requestId) => {
    void slidesApi.cancel(requestId).catch(() => undefined);
    get().clearInflight(requestId);
  },
  regenerateSlide: async (slideId, hint) => {
    const current = get().active;
    if (!current) return;
    const d = current.deck;
    const prior_status = d.slides.find((sl) => sl.id === slideId)?.status ?? { status: "ok" as const };
    get().patchSlide(slideId, (sl) => {
      sl.status = { status: "pending" };
    });
    let requestId: string;
    try {
      requestId = (
        await slidesApi.regenerateSlide({ workspace_id: d.workspace_id, deck_id: d.id, slide_id: slideId, hint: hint ?? null })
      ).request_id;
    } catch (err) {
      putBackStatus(store, d.id, slideId, prior_status);
      notify({ variant: "error", title: "Regenerate failed", description: errorText(err) });
      return;
    }
    get().startInflight({
      request_id: requestId,
      workspace_id: d.workspace_id,
      deck_id: d.id,
      initialPhase: "content",
      initialMessage: "Regenerating slide…",
      regeneration: { slide_id: slideId, prior_status },
    });
  },
});

/** Gives a slide still pending for a regeneration that ended without it the status it had before. */
function putBackStatus(store: SlidesStoreApi, deckId: string, slideId: string, prior: SlideStatus) {
  const s = store.getState();
  const slide = s.active?.deck.id === deckId ? s.active.deck.slides.find((sl) => sl.id === slideId) : undefined;
  if (slide && slide.status?.status === "pending") s.applySlidePatch({ ...slide, status: prior }, deckId);
}

/** Views that want to hear of a finished generation (the Slides view navigates to the new deck). */
type CompletionListener = (entry: SlidesInflight | null, deck: SlideDeckSummary) => void;
const completionListeners = new Set<CompletionListener>();

export function onDeckGenerated(listener: CompletionListener): () => void {
  completionListeners.add(listener);
  return () => completionListeners.delete(listener);
}

/** The regenerated slide is in: a later failure of its job leaves it as it is. */
function slideArrived(store: SlidesStoreApi, deckId: string, slideId: string) {
  store.setState((s) => {
    let changed = false;
    const inflight: Record<string, SlidesInflight> = {};
    for (const [id, e] of Object.entries(s.inflight)) {
      const mine = e.deck_id === deckId && e.slide_id === slideId && e.prior_status !== null;
      inflight[id] = mine ? { ...e, prior_status: null } : e;
      changed ||= mine;
    }
    return changed ? { inflight } : {};
  });
}

/**
 * A regenerated slide may cite passages that the back end added to the stored deck's citation list; the
 * open deck then takes the stored list, so the slide's numbers resolve and the deck can still be saved.
 */
async function adoptStoredCitations(store: SlidesStoreApi, deckId: string, slide: Slide): Promise<void> {
  const active = store.getState().active;
  if (!active || active.deck.id !== deckId) return;
  const known = active.deck.citations.length;
  if (!(slide.citations ?? []).some((c) => c >= known)) return;
  try {
    const stored = await slidesApi.get(active.deck.workspace_id, deckId);
    store.getState().adoptCitations(deckId, stored.citations);
  } catch {
    // The validation bar names the numbers it cannot resolve.
  }
}

let installed: Promise<void> | null = null;

/** Subscribes the slide job events once for the window's life. */
export function installSlidesSubscriptions(store: SlidesStoreApi): Promise<void> {
  installed ??= (async () => {
    const s = () => store.getState();
    /** Runs `apply` now for a known request, else holds it until the request is started. */
    const forRequest = (requestId: string | undefined, apply: () => void) => {
      if (requestId === undefined || s().inflight[requestId]) apply();
      else early.hold(requestId, apply);
    };
    const progress = (requestId: string, phase: string, message: string) => {
      const entry = s().inflight[requestId];
      if (!entry) return;
      // A regeneration never sends a completion: its "done" progress ends it.
      if (entry.regeneration && phase === "done") s().clearInflight(requestId);
      else s().updateInflight(requestId, phase, message);
    };
    const complete = (requestId: string, deck: SlideDeckSummary) => {
      const entry = s().inflight[requestId] ?? null;
      s().clearInflight(requestId);
      for (const listener of [...completionListeners]) listener(entry, deck);
    };
    const failed = (requestId: string, error: string, kind: string | undefined) => {
      const entry = s().inflight[requestId];
      s().clearInflight(requestId);
      if (!entry) return;
      if (entry.slide_id !== null && entry.prior_status !== null) putBackStatus(store, entry.deck_id, entry.slide_id, entry.prior_status);
      // A job the user cancelled ends with this event too; that is not a failure to report.
      if (kind === "cancelled") return;
      notify({
        variant: "error",
        title: entry.regeneration ? "Generation failed" : "Slide generation failed",
        description: error,
      });
    };
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onSlidesProgress((p) => forRequest(p.request_id, () => progress(p.request_id, p.phase, p.message))),
      events.onSlidesOutlineLocked((p) => forRequest(p.request_id, () => s().setInflightOutline(p.deck_id, p.titles))),
      events.onSlidesSlideReady((p) => {
        s().applySlidePatch(p.slide, p.deck_id);
        slideArrived(store, p.deck_id, p.slide.id);
        void adoptStoredCitations(store, p.deck_id, p.slide);
      }),
      events.onSlidesComplete((p) => {
        // The deck list is updated at once, whoever started the job.
        s().upsert(p.deck);
        forRequest(p.request_id, () => complete(p.request_id, p.deck));
      }),
      events.onSlidesError((p) => forRequest(p.request_id, () => failed(p.request_id, p.error, p.kind))),
    ]);
    void unlisten; // kept for the window's life
  })().catch((err) => {
    installed = null;
    throw err;
  });
  return installed;
}

/** For tests: forgets the subscriptions, the held events and the listeners. */
export function resetJobsForTests(): void {
  installed = null;
  early.clear();
  starting.clear();
  completionListeners.clear();
}
