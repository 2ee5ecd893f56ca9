// Yes/no questions before destructive actions. The host answers the page's confirm() through the native
// dialog and hands back a promise of the answer; a plain boolean (a browser's own confirm) also works.
export async function confirmAction(message: string): Promise<boolean> {
  try {
    const answer = window.confirm(message) as unknown as boolean | Promise<boolean>;
    return (await answer) === true;
  } catch {
    return false;
  }
}
