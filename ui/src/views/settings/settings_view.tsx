// Placeholder of the Settings view until it is built.
export function SettingsView() {
  return <div className="p-8 text-sm text-muted-foreground">Settings</div>;
}
