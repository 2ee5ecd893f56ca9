// Unit tests of the front end's modules (no browser: the bridge is faked per test; a test that needs a
// DOM opts into jsdom with a `// @vitest-environment jsdom` comment).
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    testTimeout: 30000,
    setupFiles: ["src/testing/async_wait.ts"],
  },
});
