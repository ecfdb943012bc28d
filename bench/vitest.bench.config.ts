import { defineConfig } from "vitest/config";

// Benchmarks run as one-off measurements that print their figures; they assert
// nothing about time. Run: npx vitest run --config bench/vitest.bench.config.ts
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
    silent: false,
  },
});
