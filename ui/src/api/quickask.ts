// The quick-ask group (the page changes the hotkey through the settings; these exist for completeness).
import { invokeCommand } from "./bridge";

export const quickAskApi = {
  show: () => invokeCommand<{ shown: boolean }>("show_quick_ask"),
  updateHotkey: (hotkey: string) => invokeCommand<null>("update_quick_ask_hotkey", { args: { hotkey } }),
};
