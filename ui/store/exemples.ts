// Demonstration records: three per module, written straight into the module
// tables (no version increment, no per-record entry, no deletion marker) and
// erased again without touching real data. Each operation is one transaction
// with its one audit entry: a storage error leaves the tables as they were.

import { enIso, horlogeSysteme, type Horloge } from "../platform/horloge";
import { valeursCalculees } from "../modele/modele";
import type { Enregistrement, Magasin } from "./magasin";

export const CIBLE_EXEMPLES = "tous_modules";
export const messageExemplesCrees = (n: number) => `${n} exemples créés.`;
export const messageExemplesSupprimes = (n: number) =>
  `${n} exemples supprimés (vos fiches réelles sont préservées).`;

/** "ex-module4-2": the module id and the example's 1-based position. */
export const idExemple = (moduleId: string, position: number) => `ex-${moduleId}-${position}`;

/** Loads the examples not already present; returns how many were written. */
export async function chargerExemples(
  magasin: Magasin,
  utilisateur: string,
  horloge: Horloge = horlogeSysteme,
): Promise<number> {
  const maintenant = enIso(horloge());
  const tables = magasin.modules.map((m) => m.table);
  return magasin.ecrireAvecJournal(tables, async (tx, journaliser) => {
    let nombre = 0;
    for (const module of magasin.modules) {
      const store = tx.objectStore(module.table);
      for (const [i, exemple] of module.exemples.entries()) {
        const id = idExemple(module.id, i + 1);
        if ((await store.getKey(id)) !== undefined) continue;
        const record: Enregistrement = {
          ...valeursCalculees(module, exemple),
          id,
          op_uuid: `op-${id}`,
          version_enregistrement: 1,
          cree_le: maintenant,
          modifie_le: maintenant,
          est_exemple: true,
          est_formation: false,
        };
        await store.put(record);
        nombre++;
      }
    }
    await journaliser(utilisateur, "GENERATION_EXEMPLES", CIBLE_EXEMPLES, `nb=${nombre}`);
    return nombre;
  });
}

/** Deletes every record marked as an example, with no deletion markers; returns the count. */
export async function effacerExemples(magasin: Magasin, utilisateur: string): Promise<number> {
  const tables = magasin.modules.map((m) => m.table);
  return magasin.ecrireAvecJournal(tables, async (tx, journaliser) => {
    let nombre = 0;
    for (const module of magasin.modules) {
      const store = tx.objectStore(module.table);
      const lignes = (await store.getAll()) as { id: string; est_exemple?: unknown }[];
      for (const l of lignes) {
        if (l.est_exemple !== true) continue;
        await store.delete(l.id);
        nombre++;
      }
    }
    await journaliser(utilisateur, "EFFACEMENT_EXEMPLES", CIBLE_EXEMPLES, `nb=${nombre}`);
    return nombre;
  });
}
