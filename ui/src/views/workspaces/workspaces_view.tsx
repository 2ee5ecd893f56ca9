// Placeholder of the Workspaces view until it is built.
export function WorkspacesView() {
  return <div className="p-8 text-sm text-muted-foreground">Workspaces</div>;
}
