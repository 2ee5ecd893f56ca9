// Hooks of the editor page that keep typing cheap: the deck as the slide list and the validation bar show
// it, and callbacks of stable identity for the memoised columns.
import { startTransition, useCallback, useEffect, useRef, useState } from "react";
import type { SlideDeck } from "../../../api/types";

/** How long the deck must rest before the slide list and the validation bar follow a change of content. */
export const SETTLE_MS = 250;

/** What the slide list must show at once: the slides' order and number and each one's status mark. */
const slideListKey = (deck: SlideDeck) => JSON.stringify(deck.slides.map((s) => [s.id, s.status?.status ?? null]));

/** The deck as the slide list and the validation bar show it. A change of content (typing) reaches it
 * once the deck has rested for SETTLE_MS, so a burst of typing redraws neither per key; another deck, a
 * change of the slides' order or number or of a slide's status (a regeneration) reaches it at once. Both
 * arrive in a transition, which a keystroke interrupts. */
export function useSettledDeck(deck: SlideDeck | null): SlideDeck | null {
  const [settled, setSettled] = useState(deck);
  const structural = !deck || !settled || deck.id !== settled.id || slideListKey(deck) !== slideListKey(settled);
  useEffect(() => {
    if (deck === settled) return;
    const apply = () => startTransition(() => setSettled(deck));
    if (structural) {
      apply();
      return;
    }
    const timer = setTimeout(apply, SETTLE_MS);
    return () => clearTimeout(timer);
  }, [deck, settled, structural]);
  return settled;
}

/** A function of stable identity that always calls the latest `fn`, for props of memoised children. */
export function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}
