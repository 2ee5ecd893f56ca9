// A fake of the page's bridge for unit tests: records every invoke, answers from a script, and lets a
// test emit events to the listeners the code under test installed.
import type { EventRecord, IpcBridge } from "../api/bridge";

export interface Invocation {
  cmd: string;
  payload: unknown;
}

export class FakeBridge implements IpcBridge {
  invocations: Invocation[] = [];
  private callbacks = new Map<number, (record: EventRecord) => void>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;
  answer: (cmd: string, payload: unknown) => Promise<unknown> = () => Promise.resolve(null);

  invoke(cmd: string, payload: unknown = {}): Promise<unknown> {
    this.invocations.push({ cmd, payload });
    const p = payload as { event?: string; handler?: number; eventId?: number };
    if (cmd === "plugin:event|listen") {
      const id = this.nextId++;
      this.listeners.set(id, { event: p.event!, handler: p.handler! });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(p.eventId!);
      return Promise.resolve(null);
    }
    return this.answer(cmd, payload);
  }
  transformCallback(fn: (record: EventRecord) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, fn);
    return id;
  }
  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }
  emit(event: string, payload: unknown): void {
    for (const [id, l] of this.listeners) {
      if (l.event === event) this.callbacks.get(l.handler)?.({ event, id, payload });
    }
  }
  listenerCount(): number {
    return this.listeners.size;
  }
}
