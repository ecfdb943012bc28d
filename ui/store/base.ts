// The interface's one database: its name, its tables and indexes, and the
// read-write transaction every multi-table write goes through.

import { openDB, type IDBPDatabase, type IDBPTransaction } from "idb";
import { MODULES } from "../modele/definitions";
import type { DefinitionModule } from "../modele/modele";

export const IDENTIFIANT_PAQUET = "com.korvel.lustrado";
/** "korvel_" then the package identifier with every non-alphanumeric character as "_". */
export const NOM_BASE = `korvel_${IDENTIFIANT_PAQUET.replace(/[^A-Za-z0-9]/g, "_")}`;
export const VERSION_BASE = 1;

export type Base = IDBPDatabase<unknown>;
export type TransactionEcriture = IDBPTransaction<unknown, string[], "readwrite">;

interface DescriptionTable {
  nom: string;
  cle: string;
  index: readonly string[];
}

/** The tables of version 1 and their declared indexes. */
export function tablesDuSchema(modules: readonly DefinitionModule[] = MODULES): DescriptionTable[] {
  return [
    { nom: "comptes", cle: "id", index: ["identifiant", "role", "actif"] },
    { nom: "parametres", cle: "cle", index: [] },
    { nom: "journal", cle: "id", index: ["horodatage", "action", "cible"] },
    { nom: "meta", cle: "cle", index: [] },
    { nom: "formation", cle: "id", index: ["apprenant_id", "module_id", "etat"] },
    ...modules.map((m) => ({
      nom: m.table,
      cle: "id",
      index: [...new Set(["cree_le", "est_exemple", "est_formation", ...m.colonnes.slice(0, 4)])],
    })),
  ];
}

/** Opens (creating on first start) the database. */
export function ouvrirBase(nom: string = NOM_BASE): Promise<Base> {
  return openDB(nom, VERSION_BASE, {
    upgrade(base) {
      for (const table of tablesDuSchema()) {
        if (base.objectStoreNames.contains(table.nom)) continue;
        const magasin = base.createObjectStore(table.nom, { keyPath: table.cle });
        for (const index of table.index) magasin.createIndex(index, index);
      }
    },
  });
}

/**
 * Runs `corps` inside one read-write transaction over `tables`. Any error thrown
 * by `corps` aborts the transaction, so none of its writes remain; the error goes
 * to the caller. Resolves once the database has committed.
 */
export async function dansTransaction<T>(
  base: Base,
  tables: readonly string[],
  corps: (tx: TransactionEcriture) => Promise<T>,
): Promise<T> {
  const tx = base.transaction([...tables], "readwrite");
  const fin = tx.done;
  fin.catch(() => undefined);
  try {
    const resultat = await corps(tx);
    await fin;
    return resultat;
  } catch (erreur) {
    try {
      tx.abort();
    } catch {
      // already finished or aborted by the database itself
    }
    throw erreur;
  }
}
