// Waiting for a page to hold still before its picture is taken.
import type { Page } from "playwright-core";

/** Waits until the page's fonts are in and every animation or transition that ends has ended (endless
 * ones, such as a spinner, are left running). A page under Playwright's fake clock is waited on as well:
 * its animations run on the real timeline. */
export async function pageAtRest(page: Page): Promise<void> {
  await page.waitForFunction(
    () =>
      document.fonts.status === "loaded" &&
      document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity),
    undefined,
    { polling: 50 },
  );
}
