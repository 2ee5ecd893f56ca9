// Event subscriptions that live as long as the window: installed once by the shell at start-up, so job
// events reach their stores whichever view is shown. Each area adds its installer here.
export async function installAppSubscriptions(): Promise<void> {
  await Promise.all([]);
}
