// Runs the benchmarks of bench/navigateur/page.ts inside Debian's Chromium
// (real IndexedDB, real WebCrypto), served from 127.0.0.1 only.
//   node bench/navigateur.mjs            (CHROMIUM=/path/to/chromium to override)
import { executerBanc } from "./chromium-banc.mjs";

await executerBanc(
  "bench/navigateur/page.ts",
  (r, version) => {
    const ms = (x) => `${x.toFixed(1)} ms`;
    const j = r.journal;
    console.log(`Chromium ${version}`);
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
  },
  {},
);
