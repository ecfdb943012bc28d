// The principal's published tables as a phone holds them, and the checkpoint
// they stand at. A whole answer replaces them; a delta answer (the records
// upserted and the ids removed since the checkpoint) is laid over them. Either
// way the copy says which tables changed, so the phone redraws only then and
// never compares whole tables to find out. It also knows which records the
// published data no longer has (the whole answer's deletion markers, and the
// ids a delta removed), so that a change this phone made and the principal
// then deleted is known to be settled.

import { codeDe } from "../modele/codes";
import { moduleParTable } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import { estObjet } from "../outils/json";

export type Tables = Record<string, Valeurs[]>;

/** The checkpoint an ETag names: the text between its quotes, weak or not; null without one. */
export function pointDeEtiquette(etiquette: string | null): string | null {
  if (!etiquette) return null;
  const m = /^(?:W\/)?"([^"]*)"$/.exec(etiquette.trim());
  return m && m[1] ? m[1] : null;
}

/** The snapshot address: with the checkpoint held, the server may answer only what changed. */
export function cheminInstantane(point: string | null): string {
  return point ? `/api/wifi/snapshot?depuis=${encodeURIComponent(point)}` : "/api/wifi/snapshot";
}

export class CopiePubliee {
  /** Per table: records by id, in the order the server keeps them. */
  private parTable = new Map<string, Map<string, Valeurs>>();
  /** Per table: the list handed to the screens, rebuilt only when the table changed. */
  private listes = new Map<string, Valeurs[]>();
  private pointCourant: string | null = null;
  /** Deletion markers by "table\0id". */
  private supprimes = new Map<string, unknown>();
  private aRecu = false;

  /** The checkpoint of the copy; null before any answer or after one without ETag. */
  get point(): string | null {
    return this.pointCourant;
  }

  /** Whether an answer with tables was laid over the copy since it was made or forgotten. */
  get recue(): boolean {
    return this.aRecu;
  }

  /**
   * Lays an answer over the copy and gives the tables it changed; null when
   * the answer carries no tables (the copy then stays as it was).
   */
  appliquer(corps: Record<string, unknown>, point: string | null): ReadonlySet<string> | null {
    if (!estObjet(corps.tables)) return null;
    const changees = new Set<string>();
    if (corps.delta === true) {
      const supprimes = estObjet(corps.supprimes) ? corps.supprimes : {};
      for (const [nom, ids] of Object.entries(supprimes)) {
        const table = this.parTable.get(nom);
        if (!table || !Array.isArray(ids)) continue;
        const module = moduleParTable(nom);
        for (const id of ids) {
          if (typeof id !== "string") continue;
          // the deleted record's code stays taken: the marker keeps it
          const ancien = table.get(id);
          const code = module && ancien ? codeDe(module, ancien) : null;
          this.supprimes.set(
            `${nom}\u0000${id}`,
            code ? { table: nom, id, code } : { table: nom, id },
          );
          if (table.delete(id)) changees.add(nom);
        }
      }
      for (const [nom, lignes] of Object.entries(corps.tables)) {
        if (!Array.isArray(lignes)) continue;
        let table = this.parTable.get(nom);
        if (!table) this.parTable.set(nom, (table = new Map()));
        for (const l of lignes) {
          if (!estObjet(l) || typeof l.id !== "string") continue;
          table.set(l.id, l as Valeurs);
          this.supprimes.delete(`${nom}\u0000${l.id}`);
          changees.add(nom);
        }
      }
    } else {
      for (const nom of this.parTable.keys()) changees.add(nom);
      this.parTable = new Map();
      this.supprimes = new Map();
      for (const m of Array.isArray(corps.tombstones) ? corps.tombstones : [])
        if (estObjet(m)) this.supprimes.set(`${String(m.table)}\u0000${String(m.id)}`, m);
      for (const [nom, lignes] of Object.entries(corps.tables)) {
        if (!Array.isArray(lignes)) continue;
        const table = new Map<string, Valeurs>();
        // a record without a text id is kept under a key no id can take
        lignes.forEach((l, i) => {
          if (estObjet(l)) table.set(typeof l.id === "string" ? l.id : `\u0000${i}`, l as Valeurs);
        });
        this.parTable.set(nom, table);
        changees.add(nom);
      }
    }
    for (const nom of changees) this.listes.delete(nom);
    this.pointCourant = point;
    this.aRecu = true;
    return changees;
  }

  /** The deletion markers the published data stands with. */
  marqueurs(): unknown[] {
    return [...this.supprimes.values()];
  }

  /** Per table, the codes of deleted records the markers keep. */
  codesRetires(): Record<string, string[]> {
    const parTable: Record<string, string[]> = {};
    for (const m of this.supprimes.values()) {
      if (estObjet(m) && typeof m.table === "string" && typeof m.code === "string")
        (parTable[m.table] ??= []).push(m.code);
    }
    return parTable;
  }

  /** The tables as lists; a table that did not change keeps the same list. */
  tables(): Tables {
    const resultat: Tables = {};
    for (const [nom, table] of this.parTable) {
      let liste = this.listes.get(nom);
      if (!liste) this.listes.set(nom, (liste = [...table.values()]));
      resultat[nom] = liste;
    }
    return resultat;
  }

  oublier() {
    this.parTable = new Map();
    this.listes = new Map();
    this.supprimes = new Map();
    this.pointCourant = null;
    this.aRecu = false;
  }
}
