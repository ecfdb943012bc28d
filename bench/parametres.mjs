// Runs the benchmarks of bench/parametres/page.ts inside Debian's Chromium
// (real IndexedDB, real WebCrypto), served from 127.0.0.1 only.
//   node bench/parametres.mjs            (CHROMIUM=/path/to/chromium to override)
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
    lib: { entry: "bench/parametres/page.ts", formats: ["es"], fileName: () => "page.js" },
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
    "--enable-precise-memory-info",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
  ],
});
try {
  const onglet = await navigateur.newPage();
  await onglet.goto(adresse);
  await onglet.waitForFunction(() => window.__resultat, null, { timeout: 900_000, polling: 500 });
  const r = await onglet.evaluate(() => window.__resultat);
  if (r.erreur) throw new Error(r.erreur);
  const ligne = (nom, m) =>
    console.log(
      `  ${nom.padEnd(46)} ${m.ms.toFixed(0).padStart(7)} ms   longest block ${m.blocageMaxMs
        .toFixed(0)
        .padStart(5)} ms   heap peak ${m.tasMaxMo.toFixed(0).padStart(4)} MB`,
    );
  const ratio = (a, b) => `  ratio ${(a.ms / b.ms).toFixed(2)}`;
  const s = r.sauvegarde;
  console.log(`Chromium ${navigateur.version()}`);
  console.log(
    `Encrypted backup, 20,000 records (file ${s.fichierMo.toFixed(1)} MB, base64 ${s.base64Mo.toFixed(1)} MB)`,
  );
  ligne("reference: read tables + compact JSON + base64", s.referenceExport);
  ligne("measured: export (PBKDF2 600k, AES-GCM, file)", s.exporter);
  console.log(ratio(s.exporter, s.referenceExport));
  ligne("reference: refill the tables, one transaction", s.referenceRestauration);
  ligne("measured: restore (parse, decrypt, refill)", s.restaurer);
  console.log(ratio(s.restaurer, s.referenceRestauration));
  const c = r.csv;
  console.log("CSV, 5,000 contract rows");
  ligne("reference: JSON text + base64 of the rows", c.referenceExport);
  ligne("measured: CSV text + base64", c.exporter);
  console.log(ratio(c.exporter, c.referenceExport));
  ligne("reference: 5,000 saves through the data path", c.referenceImport);
  ligne("measured: import of the CSV file", c.importer);
  console.log(ratio(c.importer, c.referenceImport));
  console.log(`  ${c.message}`);
} finally {
  await navigateur.close();
  serveur.close();
  rmSync(sortie, { recursive: true, force: true });
}
