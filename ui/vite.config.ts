// Vite build of the front end. Asset paths are rooted at the origin ('/'): the window's custom scheme and
// the loopback test server both serve index.html for every route path (/settings, /slides/:id), so a
// relative asset path would break on a reload below the root. Tailwind 4 runs as a Vite plugin.
// No font face is inlined as a data: URL (see inlineAsset; WebKit would also decode data: faces eagerly,
// before the first paint).
import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The first frame ("Loading…" in the body's Inter at weight 400) is drawn with the face it names when that
// face is already in: index.html asks for it beside the stylesheet. Otherwise WebKit draws the first frame
// while the face is still loading and matches every family of the fallback list against the system's
// fonts first, which costs more than the whole small face.
function preloadFirstFrameFont(): Plugin {
  return {
    name: "veldaquist-preload-first-frame-font",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const face = Object.keys(ctx.bundle ?? {}).find((name) => /^assets\/inter-latin-400-normal-[^/]*\.woff2$/.test(name));
        if (face === undefined) return [];
        return [
          {
            tag: "link",
            attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: "", href: "/" + face },
            injectTo: "head",
          },
        ];
      },
    },
  };
}

/** The built entry page with its application module turned into a preload that a small classic script
 * starts after the first frame: a module script of the page would hold that frame (the "Loading…"
 * placeholder) until the module had run. `startScriptPath` is where the start script is served. */
export function startAppAfterFirstFrame(html: string, startScriptPath: string): string {
  const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
  const found = entry.exec(html);
  if (found === null) throw new Error("the entry page has no application module to start");
  return html
    .replace(entry, `<link rel="modulepreload" crossorigin href="${found[1]}" data-app-entry>`)
    .replace("</body>", `  <script src="${startScriptPath}"></script>\n  </body>`);
}

function startAfterFirstFrame(): Plugin {
  let startScript = "";
  return {
    name: "veldaquist-start-after-first-frame",
    apply: "build",
    buildStart() {
      const source = readFileSync(new URL("./src/boot/start_after_first_frame.js", import.meta.url), "utf8");
      startScript = this.getFileName(this.emitFile({ type: "asset", name: "start.js", source }));
    },
    transformIndexHtml: {
      order: "post",
      handler(html) {
        return startAppAfterFirstFrame(html, "/" + startScript);
      },
    },
  };
}

/** Font files always stay files of their own: the window's content security policy takes fonts from the
 * app's origin only, so a small face inlined as a data: URL would be refused and its script drawn in a
 * fallback font. Other small assets follow Vite's default. */
export function inlineAsset(filePath: string): boolean | undefined {
  return /\.(woff2?|ttf|otf|eot)$/i.test(filePath) ? false : undefined;
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), preloadFirstFrameFont(), startAfterFirstFrame()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", chunkSizeWarningLimit: 1200, assetsInlineLimit: inlineAsset },
});
