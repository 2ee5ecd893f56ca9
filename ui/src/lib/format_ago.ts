// formatAgo: how long ago a stored time was, as the episode and deck lists show it.

/** Rounds to the nearest integer, halves up. */
const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/**
 * "just now" below one minute (a time in the future too), "{n}m ago" below an hour, "{n}h ago" below a
 * day, "{n}d ago" below a week, else the date in the user's locale format. Each unit is the previous one
 * rounded to the nearest integer (halves up) and divided again.
 */
export function formatAgo(t: number, now: number = Date.now()): string {
  const minutes = roundHalfUp((now - t) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = roundHalfUp(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = roundHalfUp(hours / 24);
  if (days < 7) return `${days}d ago`;
  return new Date(t).toLocaleDateString();
}
