// The audit journal: a SHA-256 hash chain over every significant change.
//
// Chain order is ascending `horodatage`, then `id` for equal times (the order of
// the `horodatage` index). Append never lets two entries share a time: a new
// entry is stamped with the current time, or one millisecond after the previous
// entry when the clock has not moved past it, so entries written within one
// millisecond (or after the clock stepped back) still chain in writing order.
// Append reads the last entry and writes the new one inside the caller's
// transaction, with a synchronous hash, so no other write can slip in between.

import { sha256HexImmediat } from "../platform/crypto";
import { enIso, type Horloge } from "../platform/horloge";
import type { Base, TransactionEcriture } from "./base";

export const GENESE = "0".repeat(64);

export interface EntreeJournal {
  id: string;
  horodatage: string;
  utilisateur: string;
  action: string;
  cible: string;
  details: string;
  hash_precedent: string;
  hash_courant: string;
}

export type ResultatVerification =
  { intact: true; total: number } | { intact: false; total: number; anomalieIndex: number };

/** The hashed text: six values joined with "|". */
export function texteHache(
  e: Pick<
    EntreeJournal,
    "hash_precedent" | "horodatage" | "utilisateur" | "action" | "cible" | "details"
  >,
): string {
  return `${e.hash_precedent}|${e.horodatage}|${e.utilisateur}|${e.action}|${e.cible}|${e.details}`;
}

export interface Journaliste {
  horloge: Horloge;
  uuid: () => string;
}

/** What a caller says of an entry; the chain adds the time, id and hashes. */
export type NouvelleEntree = Pick<EntreeJournal, "utilisateur" | "action" | "cible" | "details">;

/** Appends one entry inside an open transaction that covers `journal`. */
export async function ajouterEntreeDans(
  tx: TransactionEcriture,
  outils: Journaliste,
  utilisateur: string,
  action: string,
  cible: string,
  details: string,
): Promise<EntreeJournal> {
  const [entree] = await ajouterEntreesDans(tx, outils, [{ utilisateur, action, cible, details }]);
  return entree!;
}

/**
 * Appends entries in the given order inside an open transaction that covers
 * `journal`: the last entry is read once, the new ones are chained in memory
 * and their writes all requested before any is awaited, so a bulk operation
 * journals each of its records at the cost of one round trip.
 */
export async function ajouterEntreesDans(
  tx: TransactionEcriture,
  outils: Journaliste,
  nouvelles: readonly NouvelleEntree[],
): Promise<EntreeJournal[]> {
  const table = tx.objectStore("journal");
  const curseur = await table.index("horodatage").openCursor(null, "prev");
  let dernier = curseur?.value as EntreeJournal | undefined;
  let dernierMs = dernier ? Date.parse(dernier.horodatage) : Number.NaN;
  const ecrites: EntreeJournal[] = [];
  const ajouts: Promise<unknown>[] = [];
  for (const n of nouvelles) {
    let ms = outils.horloge();
    if (Number.isFinite(dernierMs) && ms <= dernierMs) ms = dernierMs + 1;
    const entree: Omit<EntreeJournal, "hash_courant"> = {
      id: outils.uuid(),
      horodatage: enIso(ms),
      utilisateur: n.utilisateur,
      action: n.action,
      cible: n.cible,
      details: n.details,
      hash_precedent: dernier?.hash_courant ?? GENESE,
    };
    const complete = { ...entree, hash_courant: sha256HexImmediat(texteHache(entree)) };
    ajouts.push(table.add(complete));
    ecrites.push(complete);
    dernier = complete;
    dernierMs = ms;
  }
  await Promise.all(ajouts);
  return ecrites;
}

/** Chain order: `horodatage`, then `id`, compared as the database compares text keys. */
export function comparerChaine(a: EntreeJournal, b: EntreeJournal): number {
  if (a.horodatage !== b.horodatage) return a.horodatage < b.horodatage ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * Every entry in chain order: the same order as the `horodatage` index, which
 * holds only entries whose time is text. Reading the table whole and sorting in
 * memory is twice as fast as reading through the index.
 */
export async function lireJournal(base: Base): Promise<EntreeJournal[]> {
  const toutes = (await base.getAll("journal")) as EntreeJournal[];
  return toutes.filter((e) => typeof e.horodatage === "string").sort(comparerChaine);
}

/** Walks the chain; reports the 0-based position of the first faulty entry. */
export function verifierChaine(entrees: readonly EntreeJournal[]): ResultatVerification {
  let attendu = GENESE;
  for (let i = 0; i < entrees.length; i++) {
    const e = entrees[i]!;
    if (e.hash_precedent !== attendu || sha256HexImmediat(texteHache(e)) !== e.hash_courant) {
      return { intact: false, total: entrees.length, anomalieIndex: i };
    }
    attendu = e.hash_courant;
  }
  return { intact: true, total: entrees.length };
}

export async function verifierJournal(base: Base): Promise<ResultatVerification> {
  return verifierChaine(await lireJournal(base));
}

/** The n entries with the greatest `horodatage`, newest first. */
export async function dernieresEntrees(base: Base, n: number): Promise<EntreeJournal[]> {
  const resultat: EntreeJournal[] = [];
  if (n <= 0) return resultat;
  let curseur = await base
    .transaction("journal")
    .store.index("horodatage")
    .openCursor(null, "prev");
  while (curseur && resultat.length < n) {
    resultat.push(curseur.value as EntreeJournal);
    curseur = await curseur.continue();
  }
  return resultat;
}

/** Result line of the journal screen. */
export function messageVerification(resultat: ResultatVerification): string {
  return resultat.intact
    ? `Chaîne SHA-256 intacte (${resultat.total} entrées).`
    : `Anomalie détectée à l'index ${resultat.anomalieIndex}.`;
}

/** "Horodatage UTC" column: 2026-11-29 18:04:05. */
export function horodatageAffiche(horodatage: string): string {
  return horodatage.replace("T", " ").slice(0, 19);
}
