// Vite build of the front end. Asset paths are rooted at the origin ('/'): the window's custom scheme and
// the loopback test server both serve index.html for every route path (/settings, /slides/:id), so a
// relative asset path would break on a reload below the root. Tailwind 4 runs as a Vite plugin.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

/** Font files always stay files of their own: the window's content security policy takes fonts from the
 * app's origin only, so a small face inlined as a data: URL would be refused and its script drawn in a
 * fallback font. Other small assets follow Vite's default. */
export function inlineAsset(filePath: string): boolean | undefined {
  return /\.(woff2?|ttf|otf|eot)$/i.test(filePath) ? false : undefined;
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", chunkSizeWarningLimit: 1200, assetsInlineLimit: inlineAsset },
});
