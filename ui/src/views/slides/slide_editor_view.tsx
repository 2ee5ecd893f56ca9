// Placeholder of the Slide editor view until it is built.
export function SlideEditorView() {
  return <div className="p-8 text-sm text-muted-foreground">Slide editor</div>;
}
