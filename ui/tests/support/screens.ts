// Screenshot comparison for browser tests: a picture is compared with the reference taken once and kept
// in the repository; a missing reference is written (and reported) instead.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import type { Page } from "playwright-core";

export interface ScreenDiff {
  created: boolean;
  /** Share of pixels whose colour differs by more than the tolerance in any channel. */
  changed: number;
}

/** Compares `png` with the reference at `path` by decoding both in the page. */
export async function compareWithReference(page: Page, png: Buffer, path: string, tolerance = 40): Promise<ScreenDiff> {
  if (!existsSync(path)) {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, png);
    console.log(`reference written: ${path}`);
    return { created: true, changed: 0 };
  }
  const reference = readFileSync(path).toString("base64");
  const changed = await page.evaluate(
    async ([a, b, tol]) => {
      // An image element, not fetch: the page's policy allows data: images but no data: connections.
      const load = async (b64: string) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        return createImageBitmap(img);
      };
      const [x, y] = await Promise.all([load(a as string), load(b as string)]);
      if (x.width !== y.width || x.height !== y.height) return 1;
      const pixels = (img: ImageBitmap) => {
        const c = new OffscreenCanvas(img.width, img.height);
        const g = c.getContext("2d")!;
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, img.width, img.height).data;
      };
      const p = pixels(x);
      const q = pixels(y);
      let differing = 0;
      for (let i = 0; i < p.length; i += 4) {
        if (
          Math.abs(p[i] - q[i]) > (tol as number) ||
          Math.abs(p[i + 1] - q[i + 1]) > (tol as number) ||
          Math.abs(p[i + 2] - q[i + 2]) > (tol as number)
        ) {
          differing++;
        }
      }
      return differing / (p.length / 4);
    },
    [reference, png.toString("base64"), tolerance] as const,
  );
  return { created: false, changed };
}
