// Placeholder of the quick-ask dialog until it is built.
export function QuickAskDialog() {
  return null;
}
