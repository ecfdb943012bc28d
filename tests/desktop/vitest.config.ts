import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/desktop/**/*.test.ts"],
    environment: "node",
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
