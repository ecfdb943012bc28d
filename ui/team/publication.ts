// What the principal publishes to its team server after the first time: only
// what changed since its last publication. The audit journal says which
// records were written (each save names "table:id"); the deletion markers say
// which were deleted; the identity, accounts, invitations and markers travel
// when their text changed. Anything the journal cannot tell record by record
// (a restore, example data, an action this file does not know) asks for a
// whole publication, as does an import, which writes records without entries.

import { avecExpirationMs, lireInvitations, type Invitation } from "../access/invitations";
import { MODULES } from "../modele/definitions";
import { CLE_IDENTITE, identiteSurDefauts, type Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import { estObjet } from "../outils/json";

/** Actions that write one whole record, named by their target "table:id". */
const ECRITURES_DE_FICHE = new Set([
  "CREATION",
  "MODIFICATION",
  "CONFLIT_RESOLU_LOCAL",
  "CONFLIT_RESOLU_DISTANT",
]);
/** Deletions: the markers they leave name the records. */
const SUPPRESSIONS = new Set(["SUPPRESSION_GROUPEE", "SYNC_TOMBSTONES"]);
/** Actions that change no module record. */
const SANS_FICHE = new Set([
  "AJOUT_COLLABORATEUR",
  "ARRET_WIFI_LOCAL",
  "DEMARRAGE_WIFI_LOCAL",
  "INVITATION_VALIDEE",
  "MAJ_PARAMETRES",
  "MUTATION_ECARTEE",
  "REACTIVATION_COLLAB",
  "REVOCATION_APPAREIL_WIFI",
  "REVOCATION_COLLAB",
]);

const TABLES_MODULES = new Set(MODULES.map((m) => m.table));

export interface MemoirePublication {
  /** The identity in memory, used when none is stored. */
  identite: Identite;
  /** The invitation list in memory, used when none is stored. */
  invitations: readonly Invitation[];
}

/** The snapshot members other than the tables, as JSON texts. */
export interface TextesMembres {
  structure: string;
  comptes: string;
  invitations: string;
  tombstones: string;
}

/**
 * The accounts the team server may sign in: the owner's only once it has a
 * password, so that six digits alone never open it from the Wi-Fi.
 */
export function comptesPublies(comptes: readonly unknown[]): unknown[] {
  return comptes.filter(
    (c) =>
      !estObjet(c) ||
      c.role !== "proprietaire" ||
      (typeof c.mot_de_passe_hash_hex === "string" && c.mot_de_passe_hash_hex !== ""),
  );
}

/** The snapshot members other than the tables, read from the database. */
export async function lireMembres(
  magasin: Magasin,
  memoire: MemoirePublication,
): Promise<TextesMembres> {
  const identiteStockee = await magasin.lireParametre(CLE_IDENTITE);
  const structure = estObjet(identiteStockee)
    ? identiteSurDefauts(identiteStockee)
    : memoire.identite;
  const invitations = avecExpirationMs((await lireInvitations(magasin)) ?? memoire.invitations);
  return {
    structure: JSON.stringify(structure),
    comptes: JSON.stringify(comptesPublies(await magasin.base.getAll("comptes"))),
    invitations: JSON.stringify(invitations),
    tombstones: JSON.stringify(await magasin.lireMarqueurs()),
  };
}

/** Where the last publication stood. */
export interface Suivi {
  /** Time of the last audit entry it covered; null when the journal was empty. */
  horodatage: string | null;
  /** The markers it published, as "table\0id\0deleted_at". */
  marqueurs: Set<string>;
  textes: TextesMembres;
}

const cleMarqueur = (m: Record<string, unknown>) =>
  `${String(m.table)}\u0000${String(m.id)}\u0000${String(m.deleted_at)}`;

function marqueursDe(tombstones: string): Map<string, { table: string; id: string }> {
  const resultat = new Map<string, { table: string; id: string }>();
  const liste: unknown = JSON.parse(tombstones);
  if (Array.isArray(liste))
    for (const m of liste)
      if (estObjet(m) && typeof m.table === "string" && typeof m.id === "string")
        resultat.set(cleMarqueur(m), { table: m.table, id: m.id });
  return resultat;
}

/** The time of the last audit entry: the next publication looks after it. */
export async function dernierHorodatage(magasin: Magasin): Promise<string | null> {
  const curseur = await magasin.base
    .transaction("journal")
    .store.index("horodatage")
    .openCursor(null, "prev");
  return curseur ? String((curseur.value as { horodatage: unknown }).horodatage) : null;
}

/** Where a publication leaves the next one, read before anything it publishes. */
export async function suiviActuel(magasin: Magasin, memoire: MemoirePublication): Promise<Suivi> {
  const horodatage = await dernierHorodatage(magasin);
  const textes = await lireMembres(magasin, memoire);
  return { horodatage, marqueurs: new Set(marqueursDe(textes.tombstones).keys()), textes };
}

export type Changements =
  | { genre: "entiere" }
  /** `texte` is null when nothing changed. */
  | { genre: "changements"; texte: string | null; suivi: Suivi };

/**
 * What changed since `suivi`, as the text of a publication of changes:
 * `tables` (records upserted), `supprimes` (ids removed), and the members
 * whose text changed.
 */
export async function changementsDepuis(
  magasin: Magasin,
  memoire: MemoirePublication,
  suivi: Suivi,
): Promise<Changements> {
  // The journal first: a record saved after this read is published next time.
  const touchees = new Map<string, Set<string>>();
  const toucher = (table: string, id: string) => {
    let ids = touchees.get(table);
    if (!ids) touchees.set(table, (ids = new Set()));
    ids.add(id);
  };
  let horodatage = suivi.horodatage;
  const plage = horodatage === null ? null : IDBKeyRange.lowerBound(horodatage, true);
  let curseur = await magasin.base
    .transaction("journal")
    .store.index("horodatage")
    .openCursor(plage);
  while (curseur) {
    const entree = curseur.value as { horodatage: string; action: string; cible: string };
    horodatage = entree.horodatage;
    if (ECRITURES_DE_FICHE.has(entree.action)) {
      const deuxPoints = entree.cible.indexOf(":");
      const table = entree.cible.slice(0, deuxPoints);
      if (deuxPoints < 0 || !TABLES_MODULES.has(table)) return { genre: "entiere" };
      toucher(table, entree.cible.slice(deuxPoints + 1));
    } else if (!SUPPRESSIONS.has(entree.action) && !SANS_FICHE.has(entree.action)) {
      return { genre: "entiere" };
    }
    curseur = await curseur.continue();
  }
  const textes = await lireMembres(magasin, memoire);
  const marqueurs = marqueursDe(textes.tombstones);
  for (const [cle, m] of marqueurs)
    if (!suivi.marqueurs.has(cle) && TABLES_MODULES.has(m.table)) toucher(m.table, m.id);

  const document: Record<string, unknown> = {};
  for (const membre of ["structure", "comptes", "invitations", "tombstones"] as const)
    if (textes[membre] !== suivi.textes[membre]) document[membre] = JSON.parse(textes[membre]);
  const tables: Record<string, unknown[]> = {};
  const supprimes: Record<string, string[]> = {};
  for (const [table, ids] of touchees) {
    for (const id of ids) {
      const fiche = (await magasin.base.get(table, id)) as Record<string, unknown> | undefined;
      if (fiche && fiche.est_formation !== true) (tables[table] ??= []).push(fiche);
      else (supprimes[table] ??= []).push(id);
    }
  }
  if (Object.keys(tables).length > 0) document.tables = tables;
  if (Object.keys(supprimes).length > 0) document.supprimes = supprimes;
  const suite: Suivi = { horodatage, marqueurs: new Set(marqueurs.keys()), textes };
  const vide = Object.keys(document).length === 0;
  return { genre: "changements", texte: vide ? null : JSON.stringify(document), suivi: suite };
}
