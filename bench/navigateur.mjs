// Runs the benchmarks of bench/navigateur/page.ts inside Debian's Chromium
// (real IndexedDB, real WebCrypto), served from 127.0.0.1 only.
//   node bench/navigateur.mjs            (CHROMIUM=/path/to/chromium to override)
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { chromium } from "playwright-core";

const sortie = mkdtempSync(join(tmpdir(), "banc-"));
await build({
  configFile: false,
  logLevel: "warn",
  build: {
    outDir: sortie,
    emptyOutDir: true,
    minify: true,
    lib: { entry: "bench/navigateur/page.ts", formats: ["es"], fileName: () => "page.js" },
  },
});
const page = readFileSync(join(sortie, "page.js"));
const serveur = createServer((req, res) => {
  if (req.url === "/page.js") {
    res.writeHead(200, { "content-type": "text/javascript" });
    res.end(page);
  } else {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end('<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>');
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
  ],
});
try {
  const onglet = await navigateur.newPage();
  await onglet.goto(adresse);
  await onglet.waitForFunction(() => window.__resultat, null, { timeout: 600_000, polling: 500 });
  const r = await onglet.evaluate(() => window.__resultat);
  if (r.erreur) throw new Error(r.erreur);
  const ms = (x) => `${x.toFixed(1)} ms`;
  const j = r.journal;
  console.log(`Chromium ${navigateur.version()}`);
  console.log("Journal: Verify of 100000 entries, real IndexedDB (best of 3)");
  console.log(`  reference: SHA-256 of the same texts alone     ${ms(j.reference)}`);
  console.log(
    `  measured: Verify (read in chain order + check) ${ms(j.verification)}  intact=${j.intact}`,
  );
  console.log(`    of which reading the entries                ${ms(j.lecture)}`);
  console.log(
    `  ratio Verify / reference (target <= 2)         ${(j.verification / j.reference).toFixed(2)}`,
  );
  console.log(`  second reference: WebCrypto digest, awaited   ${ms(j.referenceWebCrypto)}`);
  console.log(
    `  ratio Verify / WebCrypto reference            ${(j.verification / j.referenceWebCrypto).toFixed(2)}`,
  );
  const p = r.pbkdf2;
  console.log("PBKDF2-HMAC-SHA-256, 600 000 iterations (best of 3)");
  console.log(`  reference: WebCrypto    ${ms(p.webcrypto)}`);
  console.log(`  measured: fallback      ${ms(p.fallback)}`);
  console.log(`  ratio fallback / WebCrypto  ${(p.fallback / p.webcrypto).toFixed(2)}`);
} finally {
  await navigateur.close();
  serveur.close();
  rmSync(sortie, { recursive: true, force: true });
}
