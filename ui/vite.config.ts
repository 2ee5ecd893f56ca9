// Vite build of the front end. Asset paths are rooted at the origin ('/'): the window's custom scheme and
// the loopback test server both serve index.html for every route path (/settings, /slides/:id), so a
// relative asset path would break on a reload below the root. Tailwind 4 runs as a Vite plugin.
// Nothing is inlined as a data: URL: the window's policy loads fonts only from the page's own origin, so
// an inlined font face would be refused (and WebKit decodes data: faces eagerly, before the first paint).
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", chunkSizeWarningLimit: 1200, assetsInlineLimit: 0 },
});
