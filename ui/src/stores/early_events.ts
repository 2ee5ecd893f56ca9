// Job events that arrive before the command that started the job has returned its request id (the events
// and the command's answer travel separately): each is held briefly, as a function that applies it, and
// replayed when the request becomes known. Bounded in age and in number.

export class EarlyEvents {
  private held = new Map<string, { at: number; replay: () => void }[]>();
  private count = 0;

  constructor(
    private readonly ttlMs: number,
    private readonly cap: number,
  ) {}

  hold(requestId: string, replay: () => void): void {
    const now = Date.now();
    for (const [id, list] of this.held) {
      const kept = list.filter((e) => now - e.at < this.ttlMs);
      this.count -= list.length - kept.length;
      if (kept.length === 0) this.held.delete(id);
      else if (kept.length !== list.length) this.held.set(id, kept);
    }
    if (this.count >= this.cap) return;
    this.held.set(requestId, [...(this.held.get(requestId) ?? []), { at: now, replay }]);
    this.count++;
  }

  /** Applies, in their order, the events held for the request, and forgets them. */
  replay(requestId: string): void {
    const list = this.held.get(requestId);
    if (!list) return;
    this.held.delete(requestId);
    this.count -= list.length;
    for (const e of list) e.replay();
  }

  clear(): void {
    this.held.clear();
    this.count = 0;
  }
}
