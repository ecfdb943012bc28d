// Verify of a 100 000-entry audit journal against hashing the same 100 000
// texts with SHA-256 alone, in the same run. Target: ratio at or under 2.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { expect, it } from "vitest";
import { sha256HexImmediat } from "../ui/platform/crypto";
import { remplirJournal } from "./journal-banc";
import { ouvrirBase } from "../ui/store/base";
import { lireJournal, texteHache, verifierJournal } from "../ui/store/journal";
import { meilleurTemps, ms, rapporter } from "./mesure";

const TAILLE = 100_000;

it("journal verify against SHA-256 alone", async () => {
  globalThis.indexedDB = new IDBFactory();
  const base = await ouvrirBase();
  const entrees = await remplirJournal(base, TAILLE);

  const textes = entrees.map(texteHache);
  let resultat: Awaited<ReturnType<typeof verifierJournal>> | undefined;
  const tVerification = await meilleurTemps(async () => {
    resultat = await verifierJournal(base);
  });
  const tReference = await meilleurTemps(() => {
    for (const t of textes) sha256HexImmediat(t);
  });
  const tLecture = await meilleurTemps(() => lireJournal(base));
  const encodeur = new TextEncoder();
  const tWebCrypto = await meilleurTemps(async () => {
    for (const t of textes) await crypto.subtle.digest("SHA-256", encodeur.encode(t));
  }, 1);
  expect(resultat).toEqual({ intact: true, total: TAILLE });
  rapporter(`Journal: Verify of ${TAILLE} entries (best of 3)`, [
    ["reference: SHA-256 of the same texts alone", ms(tReference)],
    ["measured: Verify (read in chain order + check)", ms(tVerification)],
    ["  of which reading the entries", ms(tLecture)],
    ["ratio Verify / reference (target <= 2)", (tVerification / tReference).toFixed(2)],
    ["second reference: WebCrypto digest, awaited", ms(tWebCrypto)],
    ["ratio Verify / WebCrypto reference", (tVerification / tWebCrypto).toFixed(2)],
  ]);
  base.close();
});
