// The page's one way to the back end: invokeCommand and listenEvent over the host's bridge
// (window.__TOVIK_IPC__, put into the page by the window or by the loopback test server).

export interface IpcBridge {
  invoke(cmd: string, payload?: unknown): Promise<unknown>;
  transformCallback(fn: (record: EventRecord) => void): number;
  unregisterCallback(id: number): void;
}

/** What the host hands a listener: the event's name, the listener id and the payload. */
export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

let override: IpcBridge | null = null;

/** Tests install a fake bridge here; null restores the page's own. */
export function setBridgeForTests(bridge: IpcBridge | null): void {
  override = bridge;
}

function bridge(): IpcBridge {
  if (override) return override;
  const ipc = (globalThis as { __TOVIK_IPC__?: IpcBridge }).__TOVIK_IPC__;
  if (!ipc) throw new Error("the Veldaquist bridge is not available in this page");
  return ipc;
}

/** Calls the back-end command `name`; resolves with its result, rejects with its error unchanged. */
export function invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Subscribes `handler` to the event `name`; resolves with the function that unsubscribes. */
export async function listenEvent<T>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const ipc = bridge();
  const callback = ipc.transformCallback((record) => handler(record.payload as T));
  let eventId: number;
  try {
    eventId = (await ipc.invoke("plugin:event|listen", {
      event: name,
      target: { kind: "Any" },
      handler: callback,
    })) as number;
  } catch (err) {
    ipc.unregisterCallback(callback);
    throw err;
  }
  return () => {
    ipc.unregisterCallback(callback);
    void ipc.invoke("plugin:event|unlisten", { event: name, eventId }).catch(() => undefined);
  };
}
