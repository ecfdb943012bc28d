// Sync packages: every operational record of the five modules and the deletion
// markers, in one JSON file another principal device imports. On import the
// markers apply first, then each table is merged: added, replaced by a newer
// version, ignored when older or equal, or queued as a conflict when both
// sides carry the same version with different content.

import { MODULES } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import { enIso } from "../platform/horloge";
import type { Magasin, Marqueur } from "../store/magasin";
import type { Conflit } from "./conflits";
import { estObjet } from "../outils/json";

export const VERSION_FORMAT = 1;
export const CODE_PRODUIT = "lus";
export const MESSAGE_PAQUET_INVALIDE = "Fichier de synchronisation invalide.";

export interface PaquetSync {
  version_format: number;
  appareil_emetteur: string;
  genere_le: string;
  tables: Record<string, Valeurs[]>;
  tombstones: Marqueur[];
}

export const nomFichierPaquet = (ms: number) => `sync-${CODE_PRODUIT}-${ms}.json`;

/** The package of this device: training records left out, example records kept. */
export async function construirePaquet(
  magasin: Magasin,
  appareil: string,
  maintenant: number,
): Promise<PaquetSync> {
  const tables: Record<string, Valeurs[]> = {};
  for (const m of MODULES) {
    const lignes = await magasin.lireTable<Valeurs>(m.table);
    tables[m.table] = lignes.filter((l) => l.est_formation !== true);
  }
  return {
    version_format: VERSION_FORMAT,
    appareil_emetteur: appareil,
    genere_le: enIso(maintenant),
    tables,
    tombstones: await magasin.lireMarqueurs(),
  };
}

/** Two spaces, every member and element on its own line. */
export const texteDuPaquet = (p: PaquetSync) => JSON.stringify(p, null, 2);

export const messageExport = (suppressions: number, messageEnregistrement: string) =>
  `Paquet de synchronisation exporté (incluant ${suppressions} suppression(s)). ${messageEnregistrement}`;

// ---------------------------------------------------------------- merge rule

/** Differences that do not count: the time and operation of the last save. */
const IGNORES = new Set(["modifie_le", "op_uuid"]);

function memeValeur(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

/** True when the two records differ in a field other than `modifie_le` and `op_uuid`. */
export function differentes(a: Valeurs, b: Valeurs): boolean {
  const cles = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const cle of cles) {
    if (IGNORES.has(cle)) continue;
    if (Object.hasOwn(a, cle) !== Object.hasOwn(b, cle)) return true;
    if (!memeValeur(a[cle], b[cle])) return true;
  }
  return false;
}

const versionDe = (r: Valeurs) => {
  const v = Number(r.version_enregistrement);
  return Number.isFinite(v) ? v : 0;
};

export interface ResultatFusion {
  ajoutes: Valeurs[];
  remplaces: Valeurs[];
  conflits: Conflit[];
}

export function fusionnerTable(
  locaux: readonly Valeurs[],
  entrants: readonly Valeurs[],
  table: string,
): ResultatFusion {
  const parId = new Map<string, Valeurs>();
  for (const l of locaux) parId.set(String(l.id), l);
  const r: ResultatFusion = { ajoutes: [], remplaces: [], conflits: [] };
  for (const entrant of entrants) {
    const id = String(entrant.id);
    const local = parId.get(id);
    if (!local) r.ajoutes.push(entrant);
    else if (versionDe(entrant) > versionDe(local)) r.remplaces.push(entrant);
    else if (versionDe(entrant) === versionDe(local) && differentes(local, entrant))
      r.conflits.push({ table, id, local, distant: entrant, source: "paquet" });
  }
  return r;
}

// ---------------------------------------------------------------- import

export interface BilanImport {
  ajoutes: number;
  remplaces: number;
  supprimes: number;
  conflits: Conflit[];
}

export const messageImport = (b: BilanImport) =>
  `Synchronisation : ${b.ajoutes} ajouté(s), ${b.remplaces} mis à jour, ${b.supprimes} supprimé(s), ${b.conflits.length} conflit(s) à arbitrer.`;

/** A failed import: the message to show and what was done before the failure (it stays). */
export class ErreurImport extends Error {
  constructor(readonly bilan: BilanImport) {
    super(MESSAGE_PAQUET_INVALIDE);
  }
}

/**
 * Imports a package's text: markers first, then each table in module order.
 * Throws an ErreurImport on any failure; what was written stays. Training
 * records never travel: any found in a package are left out.
 */
export async function importerPaquet(
  magasin: Magasin,
  texte: string,
  utilisateur: string,
): Promise<BilanImport> {
  const bilan: BilanImport = { ajoutes: 0, remplaces: 0, supprimes: 0, conflits: [] };
  try {
    const paquet: unknown = JSON.parse(texte);
    if (!estObjet(paquet)) throw new Error(MESSAGE_PAQUET_INVALIDE);
    if (Array.isArray(paquet.tombstones) && paquet.tombstones.length > 0)
      bilan.supprimes = await magasin.appliquerMarqueurs(
        paquet.tombstones as Marqueur[],
        utilisateur || "proprietaire",
      );
    const tables = estObjet(paquet.tables) ? paquet.tables : {};
    for (const m of MODULES) {
      const entrants = tables[m.table];
      if (!Array.isArray(entrants)) continue;
      const valides = entrants.filter(
        (r): r is Valeurs => estObjet(r) && typeof r.id === "string" && r.id !== "",
      );
      if (valides.length !== entrants.length) throw new Error(MESSAGE_PAQUET_INVALIDE);
      const operationnels = valides.filter((r) => r.est_formation !== true);
      // Compared with the records as they stand in the same transaction that
      // writes them, each written record with its own audit entry.
      const f = await magasin.ecrireAvecJournal([m.table], async (tx, journaliser) => {
        const store = tx.objectStore(m.table);
        const fusion = fusionnerTable((await store.getAll()) as Valeurs[], operationnels, m.table);
        for (const [action, lignes] of [
          ["CREATION", fusion.ajoutes],
          ["MODIFICATION", fusion.remplaces],
        ] as const) {
          for (const r of lignes) {
            await store.put(r);
            await journaliser(
              utilisateur || "proprietaire",
              action,
              `${m.table}:${r.id as string}`,
              `version=${versionDe(r)} (paquet de synchronisation)`,
            );
          }
        }
        return fusion;
      });
      bilan.ajoutes += f.ajoutes.length;
      bilan.remplaces += f.remplaces.length;
      bilan.conflits.push(...f.conflits);
    }
  } catch {
    throw new ErreurImport(bilan);
  }
  return bilan;
}
