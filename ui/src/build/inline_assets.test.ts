// The build's inlining rule: fonts never become data: URLs (the window's policy refuses them), and the
// built stylesheet, when there is one, names no inlined font.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { inlineAsset } from "../../vite.config";

describe("asset inlining", () => {
  it.each<[string, boolean | undefined]>([
    ["/x/node_modules/@fontsource/jetbrains-mono/files/jetbrains-mono-vietnamese-400-normal.woff2", false],
    ["/x/a.woff", false],
    ["/x/a.TTF", false],
    ["/x/logo.svg", undefined],
    ["/x/icon.png", undefined],
  ])("%s → %s", (file, want) => {
    expect(inlineAsset(file)).toBe(want);
  });

  it("the built stylesheet has no data: fonts", (ctx) => {
    const assets = join(__dirname, "..", "..", "dist", "assets");
    ctx.skip(!existsSync(assets), "ui/dist is not built in this checkout (npm run build)");
    for (const name of readdirSync(assets).filter((n) => n.endsWith(".css"))) {
      expect(readFileSync(join(assets, name), "utf8"), name).not.toMatch(/url\(["']?data:font\//);
    }
  });
});
