import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A screen or a phone that catches up is waited for as a person would wait:
    // a second is too short on a busy two-core machine, and no poll here asks
    // for speed (the benchmarks measure that).
    expect: { poll: { timeout: 10_000 } },
  },
});
