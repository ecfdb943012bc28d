import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

const racine = fileURLToPath(new URL(".", import.meta.url));

// The entry document lives in assets/; the static files (icons, logos, fonts,
// favicon) are copied as they are from assets/public. Every reference in the
// built index.html is relative ("./assets/..."), so the same document works in
// the desktop window, in browser mode and when the team server hands it to a phone.
export default defineConfig({
  root: `${racine}assets`,
  publicDir: `${racine}assets/public`,
  base: "./",
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: `${racine}dist`,
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2020",
    chunkSizeWarningLimit: 4096,
  },
  server: {
    fs: { allow: [racine] },
  },
});
