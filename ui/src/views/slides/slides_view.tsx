// Placeholder of the Slides view until it is built.
export function SlidesView() {
  return <div className="p-8 text-sm text-muted-foreground">Slides</div>;
}
