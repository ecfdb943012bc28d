// The offline queue, the conflicts and the refusal notices of a secondary
// device, as the browser's storage keeps them: one list per key for every
// account, each entry naming the account that made it. A storage that
// refuses writes is told apart, so the page can say the queue lives only as
// long as it does.

import type { Stockage } from "../platform/stockage";
import type { Valeurs } from "../modele/modele";
import type { Conflit } from "../sync/conflits";
import { estObjet } from "../outils/json";
import type { RefusRejeu } from "./refusRejeu";

export const CLE_FILE = "korvel-wifi-offline-queue";
export const CLE_CONFLITS = "korvel-wifi-conflicts";
export const CLE_REFUS = "korvel-wifi-refused";

/** A change as it waits in the offline queue and travels to `/api/wifi/mutate`. */
export interface Mutation {
  op_uuid: string;
  type: "upsert" | "delete";
  table: string;
  record?: Valeurs;
  id?: string;
  base_version?: number;
  cree_le: string;
  /** Stored by an earlier version for a local version kept after a conflict; never sent forced now. */
  force?: true;
  /** The identifier of the account that made it: it is sent only under that account. */
  compte?: string;
}

function estMutation(v: unknown): v is Mutation {
  return (
    estObjet(v) &&
    typeof v.op_uuid === "string" &&
    (v.type === "upsert" || v.type === "delete") &&
    typeof v.table === "string"
  );
}

/** The stored queue; missing or unreadable contents read as an empty list. */
export function lireFile(stockage: Stockage): Mutation[] {
  const texte = stockage.lire(CLE_FILE);
  if (!texte) return [];
  try {
    const v: unknown = JSON.parse(texte);
    return Array.isArray(v) ? v.filter(estMutation) : [];
  } catch {
    return [];
  }
}

/** Writes a value and tells whether the storage really kept it. */
function ecrireVerifie(stockage: Stockage, cle: string, valeur: string): boolean {
  stockage.ecrire(cle, valeur);
  return stockage.lire(cle) === valeur;
}

/** A list stored under `cle`, each entry naming its account; unreadable contents or entries read as none. */
function lireParCompte<T>(
  stockage: Stockage,
  cle: string,
  valide: (v: Record<string, unknown>) => boolean,
): (T & { compte?: string })[] {
  try {
    const v: unknown = JSON.parse(stockage.lire(cle) ?? "[]");
    return Array.isArray(v)
      ? (v.filter((x) => estObjet(x) && valide(x)) as (T & { compte?: string })[])
      : [];
  } catch {
    return [];
  }
}

/** The stored conflicts of every account. */
const lireConflits = (stockage: Stockage) =>
  lireParCompte<Conflit>(
    stockage,
    CLE_CONFLITS,
    (c) =>
      typeof c.table === "string" &&
      typeof c.id === "string" &&
      estObjet(c.local) &&
      estObjet(c.distant),
  );

/** The stored refusal notices of every account. */
const lireRefus = (stockage: Stockage) =>
  lireParCompte<RefusRejeu>(
    stockage,
    CLE_REFUS,
    (r) =>
      typeof r.op_uuid === "string" &&
      typeof r.changement === "string" &&
      typeof r.raison === "string",
  );

/** The stored queue of one account. */
export const fileDuCompte = (stockage: Stockage, identifiant: string): Mutation[] =>
  lireFile(stockage).filter((m) => m.compte === identifiant);

/** The stored conflicts of one account, without the account they name. */
export const conflitsDuCompte = (stockage: Stockage, identifiant: string): Conflit[] =>
  lireConflits(stockage)
    .filter((c) => c.compte === identifiant)
    .map(({ compte: _compte, ...c }) => c);

/** The stored refusal notices of one account, without the account they name. */
export const refusDuCompte = (stockage: Stockage, identifiant: string): RefusRejeu[] =>
  lireRefus(stockage)
    .filter((r) => r.compte === identifiant)
    .map(({ compte: _compte, ...r }) => r);

/** What a page holds in memory, by account identifier. */
export interface ListesParCompte {
  files: ReadonlyMap<string, Mutation[]>;
  conflits: ReadonlyMap<string, Conflit[]>;
  refus: ReadonlyMap<string, RefusRejeu[]>;
}

/**
 * Storage holds every account's queue: the ones this page knows from memory
 * (the accounts of its queues), the others as stored; the same for conflicts
 * and refusal notices. Answers whether the storage kept it all.
 */
export function conserverListes(stockage: Stockage, memoire: ListesParCompte): boolean {
  const connus = new Set(memoire.files.keys());
  const autres = lireFile(stockage).filter((m) => m.compte === undefined || !connus.has(m.compte));
  const tout = [...autres, ...[...memoire.files.values()].flat()];
  const conflits = [
    ...lireConflits(stockage).filter((c) => c.compte === undefined || !connus.has(c.compte)),
    ...[...memoire.conflits.entries()].flatMap(([compte, l]) => l.map((c) => ({ ...c, compte }))),
  ];
  const refus = [
    ...lireRefus(stockage).filter((r) => r.compte === undefined || !connus.has(r.compte)),
    ...[...memoire.refus.entries()].flatMap(([compte, l]) => l.map((r) => ({ ...r, compte }))),
  ];
  return (
    ecrireVerifie(stockage, CLE_FILE, JSON.stringify(tout)) &&
    ecrireVerifie(stockage, CLE_CONFLITS, JSON.stringify(conflits)) &&
    ecrireVerifie(stockage, CLE_REFUS, JSON.stringify(refus))
  );
}
