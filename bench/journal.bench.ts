// Verify of a 100 000-entry audit journal against hashing the same 100 000
// texts with SHA-256 alone, in the same run. Target: ratio at or under 2.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { expect, it } from "vitest";
import { sha256HexImmediat } from "../ui/platform/crypto";
import { ouvrirBase } from "../ui/store/base";
import {
  GENESE,
  lireJournal,
  texteHache,
  verifierJournal,
  type EntreeJournal,
} from "../ui/store/journal";
import { meilleurTemps, ms, rapporter } from "./mesure";

const TAILLE = 100_000;

it("journal verify against SHA-256 alone", async () => {
  globalThis.indexedDB = new IDBFactory();
  const base = await ouvrirBase();
  const debut = Date.UTC(2026, 0, 1);
  const entrees: EntreeJournal[] = [];
  let precedent = GENESE;
  for (let i = 0; i < TAILLE; i++) {
    const e = {
      id: crypto.randomUUID(),
      horodatage: new Date(debut + i).toISOString(),
      utilisateur: "gerant",
      action: i % 2 ? "MODIFICATION" : "CREATION",
      cible: `factures_nettoyage:${crypto.randomUUID()}`,
      details: `version=${(i % 9) + 1}`,
      hash_precedent: precedent,
    };
    precedent = sha256HexImmediat(texteHache(e));
    entrees.push({ ...e, hash_courant: precedent });
  }
  const tx = base.transaction("journal", "readwrite");
  for (const e of entrees) void tx.store.add(e);
  await tx.done;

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
