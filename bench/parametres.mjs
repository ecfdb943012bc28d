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
          .padStart(5)} ms   heap peak +${m.tasMaxMo.toFixed(0).padStart(4)} MB`,
      );
    const ratio = (a, b) => `  ratio ${(a.ms / b.ms).toFixed(2)}`;
    const s = r.sauvegarde;
    console.log(`Chromium ${version}`);
    console.log(
      `Encrypted backup, 20,000 records (plain ${s.clairMo.toFixed(1)} MB, file ${s.fichierMo.toFixed(1)} MB, base64 ${s.base64Mo.toFixed(1)} MB)`,
    );
    const tas = (m) => `  heap peak / plain size ${(m.tasMaxMo / s.clairMo).toFixed(2)}`;
    const processus = (nom) => {
      const mo = r.memoireProcessusMo?.[nom];
      if (mo === undefined) return;
      console.log(
        `  renderer processes (page + workers) resident peak +${mo.toFixed(0)} MB, / plain size ${(mo / s.clairMo).toFixed(2)}`,
      );
    };
    ligne("floor: read, JSON, PBKDF2 600k, AES-GCM", s.plancherExport);
    processus("plancher-export");
    ligne("measured: export (content, encrypt, file)", s.exporter);
    console.log(ratio(s.exporter, s.plancherExport) + tas(s.exporter));
    processus("export");
    // Handing the file to the host is part of every real export: the floor
    // then also sends the same base64 through the same commands.
    ligne("the same base64 sent through the host commands", s.plancherEnvoi);
    const plancherHote = { ms: s.plancherExport.ms + s.plancherEnvoi.ms };
    console.log(`  floor with the send: ${plancherHote.ms.toFixed(0)} ms`);
    ligne("measured: export handed to the host", s.exporterHote);
    console.log(ratio(s.exporterHote, plancherHote) + tas(s.exporterHote));
    processus("export-hote");
    console.log(
      `  files the host received: ${r.fichiersHote.join(", ")} bytes (file ${s.fichierOctets})`,
    );
    ligne("floor: PBKDF2, AES-GCM, JSON, one transaction", s.plancherRestauration);
    processus("plancher-restauration");
    ligne("measured: restore (parse, decrypt, refill)", s.restaurer);
    console.log(ratio(s.restaurer, s.plancherRestauration) + tas(s.restaurer));
    processus("restauration");
    const c = r.csv;
    console.log("CSV, 5,000 contract rows");
    ligne("reference: JSON text + base64 of the rows", c.referenceExport);
    ligne("measured: CSV text + base64", c.exporter);
    console.log(ratio(c.exporter, c.referenceExport));
    ligne("floor: the records + entries, one transaction", c.plancherImport);
    ligne("measured: import of the CSV file", c.importer);
    console.log(ratio(c.importer, c.plancherImport));
    console.log(`  ${c.progressions} progress messages; last: ${c.message}`);
  },
  {
    arguments: ["--enable-precise-memory-info", "--js-flags=--expose-gc"],
    delaiMs: 900_000,
    hote: true,
  },
);
