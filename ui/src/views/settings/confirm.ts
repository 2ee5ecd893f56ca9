// A yes/no question in the native confirmation dialog. The window's bridge answers window.confirm with a
// promise; a plain browser answers at once with a boolean.
export async function confirmAction(message: string): Promise<boolean> {
  try {
    return (await Promise.resolve(window.confirm(message) as boolean | Promise<boolean>)) === true;
  } catch {
    return false;
  }
}
