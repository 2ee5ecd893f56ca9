// Browser tests: the built front end in Debian's Chromium (playwright-core) against veldaquist-host --serve.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["tests/serve_host.ts"],
    setupFiles: ["tests/support/open_url_per_file.ts"],
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
