// Unit tests of the front end's modules (no browser: the bridge is faked per test).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: { include: ["src/**/*.test.ts"], environment: "node" },
});
