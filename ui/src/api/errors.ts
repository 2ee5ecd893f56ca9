// The text shown for a failed call: the back end's {kind, message} gives its message, a refusal of the
// host (a plain string) is shown unchanged.

export interface AppError {
  kind: string;
  message: string;
}

export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err !== null && typeof err === "object" && "message" in err) {
    const message = (err as { message: unknown }).message;
    return message === null ? String(err) : String(message);
  }
  return String(err);
}
