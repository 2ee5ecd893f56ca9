// Placeholder of the Chat view until it is built.
export function ChatView() {
  return <div className="p-8 text-sm text-muted-foreground">Chat</div>;
}
