// Builds one benchmark page with Vite, serves it on 127.0.0.1 only and runs it
// in Debian's Chromium (CHROMIUM=/path to choose another binary). The page
// leaves its figures in window.__resultat ({ erreur } when it failed).
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { chromium } from "playwright-core";

/** Runs `entree` in Chromium; `rapporter(resultat, version)` prints the figures. */
export async function executerBanc(entree, rapporter, options = {}) {
  const sortie = mkdtempSync(join(tmpdir(), "banc-"));
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: sortie,
      emptyOutDir: true,
      minify: true,
      lib: { entry: entree, formats: ["es"], fileName: () => "page.js" },
    },
  });
  const page = readFileSync(join(sortie, "page.js"));
  const serveur = createServer((req, res) => {
    if (req.url === "/page.js") {
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end(page);
    } else {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(
        '<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>',
      );
    }
  });
  await new Promise((ok) => serveur.listen(0, "127.0.0.1", ok));
  const adresse = `http://127.0.0.1:${serveur.address().port}/`;
  const navigateur = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      ...(options.arguments ?? []),
    ],
  });
  try {
    const onglet = await navigateur.newPage();
    await onglet.goto(adresse);
    await onglet.waitForFunction(() => window.__resultat, null, {
      timeout: options.delaiMs ?? 600_000,
      polling: 500,
    });
    const r = await onglet.evaluate(() => window.__resultat);
    if (r.erreur) throw new Error(r.erreur);
    rapporter(r, navigateur.version());
  } finally {
    await navigateur.close();
    serveur.close();
    rmSync(sortie, { recursive: true, force: true });
  }
}
