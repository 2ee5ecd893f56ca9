// Toasts raised by window-lifetime stores: the toast list lives in a React provider, so an always-mounted
// component hands its `push` here; until then notices go to the console.

export interface StoreNotice {
  variant?: "default" | "success" | "error" | "info";
  title?: string;
  description?: string;
}

type Push = (notice: StoreNotice) => unknown;

let push: Push | null = null;

export function setStoreNotifier(next: Push | null): void {
  push = next;
}

export function notify(notice: StoreNotice): void {
  if (push) push(notice);
  else console.info("veldaquist: " + [notice.title, notice.description].filter(Boolean).join(": "));
}
