// The view a secondary device shows: the published tables with the changes
// it made laid over them, and the rule that tells when the published copy
// holds an accepted change.

import type { Valeurs } from "../modele/modele";
import { estObjet } from "../outils/json";
import type { Tables } from "./copiePubliee";
import type { Mutation } from "./fileAttente";

const version = (r: Valeurs | undefined) =>
  typeof r?.version_enregistrement === "number" ? r.version_enregistrement : 0;

/**
 * An accepted change as the server answered it, kept in the view until a
 * snapshot read after it arrives (the server lays the changes the principal
 * has not kept over what it publishes).
 */
export interface Acceptee {
  mutation: Mutation;
  /** Its place among this page's acceptances and snapshot reads. */
  numero: number;
}

/** Whether a published table already holds an accepted change (or the owner deleted the record). */
export function publiee(tables: Tables, marqueurs: readonly unknown[], a: Mutation): boolean {
  const lignes = tables[a.table] ?? [];
  const id = a.type === "upsert" ? a.record?.id : a.id;
  const ligne = lignes.find((l) => l.id === id);
  if (a.type === "delete") return ligne === undefined;
  if (ligne) return version(ligne) >= version(a.record);
  return marqueurs.some((m) => estObjet(m) && m.table === a.table && m.id === id);
}

/** Lays queued changes over the published tables, in queue order. */
export function appliquerFile(tables: Tables, file: readonly Mutation[]): Tables {
  const resultat: Tables = {};
  for (const [nom, lignes] of Object.entries(tables)) resultat[nom] = [...lignes];
  for (const m of file) {
    const lignes = (resultat[m.table] ??= []);
    if (m.type === "upsert" && m.record) {
      const id = m.record.id;
      const i = lignes.findIndex((l) => l.id === id);
      if (i >= 0) lignes[i] = m.record;
      else lignes.unshift(m.record);
    } else if (m.type === "delete") {
      resultat[m.table] = lignes.filter((l) => l.id !== m.id);
    }
  }
  return resultat;
}
