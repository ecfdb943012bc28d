import { defineConfig } from "vitest/config";

export default defineConfig({
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  test: {
    include: ["ui/**/*.test.ts", "ui/**/*.test.tsx"],
    environment: "node",
    // PDF generation and 600,000-iteration hashes take seconds on a busy two-core machine.
    testTimeout: 30_000,
  },
});
