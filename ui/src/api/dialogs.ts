// The window's native open and save dialogs.
import { invokeCommand } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}
export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeCommand("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeCommand("plugin:dialog|save", { options: Object.freeze({ ...options }) });
}

/** A yes/no question in the native confirmation dialog; true only for yes. The window's bridge answers
 * window.confirm with a promise; a plain browser answers at once with a boolean. */
export async function confirmAction(message: string): Promise<boolean> {
  try {
    return (await Promise.resolve(window.confirm(message) as boolean | Promise<boolean>)) === true;
  } catch {
    return false;
  }
}
