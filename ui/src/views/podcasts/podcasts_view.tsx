// Placeholder of the Audio Overview view until it is built.
export function PodcastsView() {
  return <div className="p-8 text-sm text-muted-foreground">Audio Overview</div>;
}
