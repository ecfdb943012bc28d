// Runs the benchmarks of bench/parametres/page.ts inside Debian's Chromium
// (real IndexedDB, real WebCrypto), served from 127.0.0.1 only.
//   node bench/parametres.mjs            (CHROMIUM=/path/to/chromium to override)
import { executerBanc } from "./chromium-banc.mjs";

await executerBanc(
  "bench/parametres/page.ts",
  (r, version) => {
    const ligne = (nom, m) =>
      console.log(
        `  ${nom.padEnd(46)} ${m.ms.toFixed(0).padStart(7)} ms   longest block ${m.blocageMaxMs
          .toFixed(0)
          .padStart(5)} ms   heap peak ${m.tasMaxMo.toFixed(0).padStart(4)} MB`,
      );
    const ratio = (a, b) => `  ratio ${(a.ms / b.ms).toFixed(2)}`;
    const s = r.sauvegarde;
    console.log(`Chromium ${version}`);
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
  },
  { arguments: ["--enable-precise-memory-info"], delaiMs: 900_000 },
);
