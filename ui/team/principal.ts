// The principal device's side of the team: it drives the team server the host
// runs (start, stop, status, revoke a device), publishes to it the snapshot of
// the company's data, accounts and invitations, and every two seconds takes the
// changes phones sent and applies them through the record store.
//
// Nothing pulled is lost: a pulled batch (with the accounts and invitations the
// server changed) is written to the local inbox in one transaction before any
// of it is applied; each change leaves the inbox in the same transaction as its
// record and audit entry; a change that can never apply is set aside with an
// audit entry and reported, and the ones after it go on; one the store refuses
// for a passing reason waits and is tried again after growing delays.
//
// A phone's change made over a version older than the one the principal holds
// (the owner saved the record after the server's copy was published) is never
// applied over the owner's save: it leaves the inbox for the kept list of
// received conflicts, with an audit entry, and the conflict dialog asks which
// version stays. The phone's later changes of that record join it.
//
// The server changes only the credentials a first access sets and the use of
// an invitation; everything else in accounts and invitations is the owner's,
// so a pull merges those fields alone and never puts back what the owner
// changed meanwhile.

import type { Compte } from "../access/comptes";
import { CLE_INVITATIONS, type Invitation } from "../access/invitations";
import { MODULES, moduleParTable } from "../modele/definitions";
import { erreurValeurs } from "../modele/valeurs";
import type { Valeurs } from "../modele/modele";
import { enIso, horlogeSysteme, type Horloge } from "../platform/horloge";
import { dansTransaction, IDENTIFIANT_PAQUET, TABLE_MUTATIONS_RECUES } from "../store/base";
import type { Identite } from "../store/identite";
import { CLE_MARQUEURS, type EcritureJointe, type Magasin } from "../store/magasin";
import { CLE_CONFLITS_RECUS, memeFiche, type Conflit } from "../sync/conflits";
import { changementsDepuis, lireMembres, suiviActuel, type Suivi } from "./publication";
import { estObjet } from "../outils/json";

export * from "./serveurEquipe";
import {
  AUTEUR_PAR_DEFAUT,
  APP_NOM,
  APP_VERSION,
  CLE_MUTATIONS_ECARTEES,
  CLE_RANG_RECU,
  delaiReprise,
  texte,
  type OperationsServeur,
  type ResultatTirage,
  type SessionWifi,
} from "./serveurEquipe";

// ---------------------------------------------------------------- snapshot

/** Gives the event loop back between slices, so typing never waits on a whole build. */
export type Pause = () => Promise<void>;
export const pauseMacrotache: Pause = () =>
  new Promise((fin) => {
    if (typeof MessageChannel === "function") {
      const canal = new MessageChannel();
      canal.port1.onmessage = () => {
        canal.port1.close();
        fin();
      };
      canal.port2.postMessage(0);
    } else setTimeout(fin, 0);
  });

export const TAILLE_TRANCHE = 400;

/** The JSON texts of a table's records, read and serialised slice by slice; training records left out. */
async function tableEnJson(magasin: Magasin, table: string, pause: Pause): Promise<string> {
  const morceaux: string[] = [];
  let depuis: IDBValidKey | undefined;
  for (;;) {
    const plage = depuis === undefined ? undefined : IDBKeyRange.lowerBound(depuis, true);
    const lignes = (await magasin.base.getAll(table, plage, TAILLE_TRANCHE)) as Record<
      string,
      unknown
    >[];
    for (const l of lignes) if (l.est_formation !== true) morceaux.push(JSON.stringify(l));
    if (lignes.length < TAILLE_TRANCHE) break;
    depuis = lignes[lignes.length - 1]!.id as IDBValidKey;
    await pause();
  }
  return `[${morceaux.join(",")}]`;
}

export interface Memoire {
  /** The identity in memory, used when none is stored. */
  identite: Identite;
  /** The invitation list in memory, used when none is stored. */
  invitations: readonly Invitation[];
}

/** The snapshot document as JSON text, members in their fixed order. */
export async function construireInstantane(
  magasin: Magasin,
  memoire: Memoire,
  pause: Pause = pauseMacrotache,
): Promise<string> {
  const membres = await lireMembres(magasin, memoire);
  const tables: string[] = [];
  for (const m of MODULES) {
    tables.push(`${JSON.stringify(m.table)}:${await tableEnJson(magasin, m.table, pause)}`);
    await pause();
  }
  return (
    `{"app_nom":${JSON.stringify(APP_NOM)},"app_version":${JSON.stringify(APP_VERSION)},` +
    `"identifiant_paquet":${JSON.stringify(IDENTIFIANT_PAQUET)},` +
    `"structure":${membres.structure},"comptes":${membres.comptes},` +
    `"invitations":${membres.invitations},"tables":{${tables.join(",")}},` +
    `"tombstones":${membres.tombstones}}`
  );
}

// ---------------------------------------------------------------- inbox

export interface EntreeBoite {
  rang?: number;
  mutation: unknown;
  recu_le: string;
  tentatives?: number;
  /** Not tried again before this time (ms). */
  reprise_ms?: number;
  /** Why the store refused it last. */
  raison?: string;
}

export type MutationClassee =
  | { genre: "upsert"; table: string; record: Record<string, unknown>; utilisateur: string }
  | {
      genre: "delete";
      table: string;
      id: string;
      utilisateur: string;
      /** The version the phone saw when it deleted (an older phone names none). */
      base_version?: number;
    }
  | { genre: "invalide"; raison: string; cible: string; utilisateur: string };

const TABLES_MODULES = new Set(MODULES.map((m) => m.table));

/**
 * The fields of a phone's record this device takes: the example and training
 * flags and the creation time stay its own (the store keeps the stored ones),
 * the operation is the one the server numbered, and the version only says
 * which version the change was made over.
 */
function champsDuTelephone(record: Record<string, unknown>, op: unknown) {
  const { est_exemple: _e, est_formation: _f, cree_le: _c, op_uuid: _o, ...champs } = record;
  const operation = texte(op) || texte(record.op_uuid);
  return operation ? { ...champs, op_uuid: operation } : champs;
}

/** What a pulled change asks for, or why it can never apply. */
export function classerMutation(m: unknown): MutationClassee {
  const o = estObjet(m) ? m : {};
  const utilisateur = texte(o.utilisateur) || AUTEUR_PAR_DEFAUT;
  const table = texte(o.table);
  const id = texte(o.id) || (estObjet(o.record) ? texte(o.record.id) : "");
  const cible = `${table || "?"}:${id || "?"}`;
  const invalide = (raison: string): MutationClassee => ({
    genre: "invalide",
    raison,
    cible,
    utilisateur,
  });
  if (!estObjet(m)) return invalide("mutation illisible");
  if (o.type !== "upsert" && o.type !== "delete") return invalide("type inconnu");
  if (!TABLES_MODULES.has(table)) return invalide("table inconnue");
  if (o.type === "upsert") {
    if (!estObjet(o.record)) return invalide("enregistrement absent");
    const record = champsDuTelephone(o.record, o.op_uuid);
    const erreur = erreurValeurs(moduleParTable(table)!, record);
    if (erreur) return invalide(erreur);
    return { genre: "upsert", table, record, utilisateur };
  }
  if (!texte(o.id)) return invalide("identifiant absent");
  const suppression: MutationClassee = { genre: "delete", table, id: texte(o.id), utilisateur };
  if (Number.isSafeInteger(o.base_version) && (o.base_version as number) >= 0)
    suppression.base_version = o.base_version as number;
  return suppression;
}

/** A rank: an exact integer, 0 or more; anything else is none. */
const rangValide = (v: unknown): number | null =>
  Number.isSafeInteger(v) && (v as number) >= 0 ? (v as number) : null;

/** The rank the server gave a change, when it gave one. */
const rangDe = (m: unknown): number | null => (estObjet(m) ? rangValide(m.rang) : null);

/** The acknowledgement of the next pull: the highest rank kept so far (0 at first). */
export async function lireRangRecu(magasin: Magasin): Promise<number> {
  return rangValide(await magasin.lireMeta(CLE_RANG_RECU)) ?? 0;
}

/** The credentials a first access set on the server, with the salt they replaced. */
interface PremierAcces {
  id: string;
  sel_avant: string;
  sel_hex: string;
  pin_hash_hex: string;
  mot_de_passe_hash_hex: string;
}

function lirePremierAcces(x: unknown): PremierAcces | null {
  if (!estObjet(x)) return null;
  const champs = ["id", "sel_avant", "sel_hex", "pin_hash_hex", "mot_de_passe_hash_hex"] as const;
  return champs.every((c) => typeof x[c] === "string" && x[c] !== "")
    ? (x as unknown as PremierAcces)
    : null;
}

/** How far an invitation has gone; the server's use moves one only forward. */
export function etapeInvitation(statut: unknown): number {
  if (statut === "reservee") return 1;
  if (statut === "consommee" || statut === "expiree") return 2;
  if (statut === "annulee") return 3;
  return 0;
}

/**
 * The server's first access laid over the stored account: only while the
 * account still has the salt it replaced (the owner may have set new
 * credentials meanwhile, and a later pull offers the same change again).
 */
export function fusionnerPremierAcces(local: Compte, maj: PremierAcces): Compte | null {
  if (local.sel_hex !== maj.sel_avant) return null;
  return {
    ...local,
    sel_hex: maj.sel_hex,
    pin_hash_hex: maj.pin_hash_hex,
    mot_de_passe_hash_hex: maj.mot_de_passe_hash_hex,
    premier_acces: false,
  };
}

/** The stored invitations with the server's uses laid over them, by code; null when nothing moves. */
export function fusionnerUsages(
  liste: readonly Invitation[],
  usages: readonly unknown[],
): Invitation[] | null {
  let change = false;
  const fusion = liste.map((inv) => {
    const usage = usages.find((u) => estObjet(u) && u.code === inv.code) as
      { statut?: unknown } | undefined;
    if (!usage || typeof usage.statut !== "string") return inv;
    if (etapeInvitation(inv.statut) >= etapeInvitation(usage.statut)) return inv;
    change = true;
    return { ...inv, statut: usage.statut };
  });
  return change ? fusion : null;
}

export interface Depot {
  /** Accounts whose first access was taken. */
  comptes: number;
  /** The stored invitations, when a use moved one of them. */
  invitations: Invitation[] | null;
}

/**
 * Keeps a pulled batch before anything of it is applied: the changes go to the
 * inbox in arrival order, the server's first accesses and invitation uses are
 * merged into the stored accounts and invitations, and the highest rank of the
 * batch becomes the next pull's acknowledgement, all in one transaction.
 */
export async function deposerTirage(
  magasin: Magasin,
  tirage: ResultatTirage,
  maintenant: number,
): Promise<Depot> {
  const premiers = (tirage.comptes_maj ?? []).map(lirePremierAcces).filter((c) => c !== null);
  const usages = tirage.invitations_maj ?? [];
  const depot: Depot = { comptes: 0, invitations: null };
  if (tirage.mutations.length === 0 && premiers.length === 0 && usages.length === 0) return depot;
  await dansTransaction(magasin.base, [TABLE_MUTATIONS_RECUES, "comptes", "meta"], async (tx) => {
    depot.comptes = 0;
    depot.invitations = null;
    const boite = tx.objectStore(TABLE_MUTATIONS_RECUES);
    let plusHaut: number | null = null;
    for (const mutation of tirage.mutations) {
      const rang = rangDe(mutation);
      if (rang !== null) plusHaut = Math.max(plusHaut ?? 0, rang);
      const entree: EntreeBoite = { mutation, recu_le: enIso(maintenant), tentatives: 0 };
      await boite.add(entree);
    }
    const meta = tx.objectStore("meta");
    if (plusHaut !== null) await meta.put({ cle: CLE_RANG_RECU, valeur: plusHaut });
    const comptes = tx.objectStore("comptes");
    for (const maj of premiers) {
      const local = (await comptes.get(maj.id)) as Compte | undefined;
      const fusion = local ? fusionnerPremierAcces(local, maj) : null;
      if (!fusion) continue;
      await comptes.put(fusion);
      depot.comptes++;
    }
    if (usages.length > 0) {
      const stockees = ((await meta.get(CLE_INVITATIONS)) as { valeur?: unknown } | undefined)
        ?.valeur;
      const liste = Array.isArray(stockees)
        ? (stockees.filter(estObjet) as unknown as Invitation[])
        : [];
      const fusion = fusionnerUsages(liste, usages);
      if (fusion) {
        await meta.put({ cle: CLE_INVITATIONS, valeur: fusion });
        depot.invitations = fusion;
      }
    }
  });
  return depot;
}

export interface BilanBoite {
  appliquees: number;
  /** Received changes made over the owner's newer save: kept aside for the user's choice. */
  conflits: Conflit[];
  /** The module tables the applied changes touched. */
  tables: Set<string>;
  ecartees: { cible: string; raison: string }[];
  /** The change that waits to be tried again (the ones after it wait behind it). */
  enAttente: { cible: string; raison: string; tentatives: number; repriseDansMs: number } | null;
}

const retirer = (rang: number): EcritureJointe => ({
  tables: [TABLE_MUTATIONS_RECUES],
  ecrire: async (tx) => void (await tx.objectStore(TABLE_MUTATIONS_RECUES).delete(rang)),
});

/**
 * A received change was made over an older version than the stored record's:
 * the server checked it against its copy, which did not hold the owner's save
 * made since. A replay of the change that is already stored is not one.
 */
export function recuDepasse(stocke: Valeurs | undefined, recu: Valeurs): boolean {
  if (!stocke || stocke.op_uuid === recu.op_uuid) return false;
  const version = recu.version_enregistrement;
  const locale = Number(stocke.version_enregistrement);
  return typeof version === "number" && Number.isFinite(locale) && locale >= version;
}

/** The received conflicts kept on this device and not settled yet. */
export async function lireConflitsRecus(magasin: Magasin): Promise<Conflit[]> {
  const v = await magasin.lireMeta(CLE_CONFLITS_RECUS);
  return Array.isArray(v) ? (v.filter(estObjet) as unknown as Conflit[]) : [];
}

/** The received change would land over the owner's newer save. */
class ModificationDepassee extends Error {
  constructor() {
    super("fiche modifiée entre-temps sur cet appareil");
  }
}

/** A change checked against the version it was made over: an upsert, or a deletion naming its version. */
type Verifiee =
  | Extract<MutationClassee, { genre: "upsert" }>
  | (Extract<MutationClassee, { genre: "delete" }> & { base_version: number });

const idDe = (c: Verifiee) => (c.genre === "upsert" ? texte(c.record.id) : c.id);

/**
 * The owner saved the record after the version the phone's change was made
 * over, or deleted it: an edit (version above 1) of a record this device
 * deleted. (The server numbers a record it no longer holds from 1, so a
 * phone's edit made after a deletion it knew of comes as a new record.)
 */
function depasse(c: Verifiee, e: EtatRecu): boolean {
  const stocke = e.stocke;
  if (c.genre === "upsert")
    return (
      recuDepasse(stocke, c.record) ||
      (!stocke && e.supprimeIci && Number(c.record.version_enregistrement) > 1)
    );
  const locale = Number(stocke?.version_enregistrement);
  return stocke !== undefined && Number.isFinite(locale) && locale > c.base_version;
}

/** The phone's side of the conflict: its record, or its deletion. */
const coteRecu = (c: Verifiee): Pick<Conflit, "distant" | "supprime"> =>
  c.genre === "upsert"
    ? { distant: c.record }
    : { distant: { id: c.id, version_enregistrement: c.base_version + 1 }, supprime: "distant" };

/** Whether the change must wait on the user's choice instead: read in the write's own transaction. */
interface EtatRecu {
  stocke: Valeurs | undefined;
  /** A deletion marker of this device names the record. */
  supprimeIci: boolean;
  gardes: Conflit[];
}

async function enConflit(
  tx: Parameters<EcritureJointe["ecrire"]>[0],
  c: Verifiee,
): Promise<EtatRecu> {
  const id = idDe(c);
  const stocke = (await tx.objectStore(c.table).get(id)) as Valeurs | undefined;
  const meta = tx.objectStore("meta");
  const v = ((await meta.get(CLE_CONFLITS_RECUS)) as { valeur?: unknown } | undefined)?.valeur;
  const gardes = Array.isArray(v) ? (v as Conflit[]) : [];
  const m = ((await meta.get(CLE_MARQUEURS)) as { valeur?: unknown } | undefined)?.valeur;
  const supprimeIci =
    !stocke &&
    Array.isArray(m) &&
    m.some((x: unknown) => estObjet(x) && x.table === c.table && x.id === id);
  return { stocke, supprimeIci, gardes };
}

/** A deletion of a record already gone has nothing to wait for. */
const attendChoix = (c: Verifiee, e: EtatRecu) =>
  !(c.genre === "delete" && !e.stocke) &&
  (depasse(c, e) || e.gardes.some((g) => memeFiche(g, { table: c.table, id: idDe(c) })));

/** Applied only when it lands on the version it was made over, and leaves the inbox with it. */
const appliquerSiAJour = (rang: number, c: Verifiee): EcritureJointe => ({
  tables: [TABLE_MUTATIONS_RECUES],
  ecrire: async (tx) => {
    if (attendChoix(c, await enConflit(tx, c))) throw new ModificationDepassee();
    await tx.objectStore(TABLE_MUTATIONS_RECUES).delete(rang);
  },
});

/**
 * Moves a received change that would land over the owner's newer save to the
 * kept conflicts (a later change of the same record replaces the phone's side
 * of the one waiting), with its audit entry. Null when the record moved so
 * that it no longer waits: the next pass applies it.
 */
async function garderEnConflit(
  magasin: Magasin,
  entree: EntreeBoite,
  c: Verifiee,
): Promise<Conflit | null> {
  return magasin.ecrireAvecJournal(
    [c.table, TABLE_MUTATIONS_RECUES, "meta"],
    async (tx, journaliser) => {
      const etat = await enConflit(tx, c);
      if (!attendChoix(c, etat)) return null;
      const id = idDe(c);
      const attente = etat.gardes.find((g) => memeFiche(g, { table: c.table, id }));
      // deleted here: the local side is that deletion
      const supprimeLocal = attente ? attente.supprime === "local" : !etat.stocke;
      const local = attente?.local ??
        etat.stocke ?? {
          id,
          version_enregistrement:
            Number(c.genre === "upsert" ? c.record.version_enregistrement : 1) - 1,
        };
      const conflit: Conflit = { table: c.table, id, local, source: "recu", ...coteRecu(c) };
      if (supprimeLocal) conflit.supprime = "local";
      await tx.objectStore(TABLE_MUTATIONS_RECUES).delete(entree.rang!);
      await tx.objectStore("meta").put({
        cle: CLE_CONFLITS_RECUS,
        valeur: [...etat.gardes.filter((g) => !memeFiche(g, conflit)), conflit],
      });
      await journaliser(
        c.utilisateur,
        "CONFLIT_MODIFICATION_RECUE",
        `${c.table}:${id}`,
        c.genre === "upsert"
          ? `version=${String(c.record.version_enregistrement)}`
          : `suppression sur version=${c.base_version}`,
      );
      return conflit;
    },
  );
}

async function ecarter(
  magasin: Magasin,
  entree: EntreeBoite,
  c: { cible: string; raison: string; utilisateur: string },
) {
  await magasin.ecrireAvecJournal([TABLE_MUTATIONS_RECUES, "meta"], async (tx, journaliser) => {
    await tx.objectStore(TABLE_MUTATIONS_RECUES).delete(entree.rang!);
    const meta = tx.objectStore("meta");
    const avant = ((await meta.get(CLE_MUTATIONS_ECARTEES)) as { valeur?: unknown } | undefined)
      ?.valeur;
    const liste = Array.isArray(avant) ? avant : [];
    await meta.put({
      cle: CLE_MUTATIONS_ECARTEES,
      valeur: [...liste, { ...entree, raison: c.raison }],
    });
    await journaliser(c.utilisateur, "MUTATION_ECARTEE", c.cible, c.raison);
  });
}

const cibleDe = (c: Exclude<MutationClassee, { genre: "invalide" }>) =>
  `${c.table}:${c.genre === "delete" ? c.id : texte(c.record.id) || "?"}`;

/**
 * Applies the inbox in order. Only a change that can never apply is set
 * aside; one the store refuses for another reason stays, is tried again after
 * a delay that doubles at each refusal, and holds back the ones after it so
 * the order holds.
 */
export async function appliquerBoite(
  magasin: Magasin,
  maintenant: number = Date.now(),
): Promise<BilanBoite> {
  const bilan: BilanBoite = {
    appliquees: 0,
    conflits: [],
    tables: new Set(),
    ecartees: [],
    enAttente: null,
  };
  const entrees = (await magasin.base.getAll(TABLE_MUTATIONS_RECUES)) as EntreeBoite[];
  for (const entree of entrees) {
    const rang = entree.rang!;
    const c = classerMutation(entree.mutation);
    if (c.genre === "invalide") {
      await ecarter(magasin, entree, c);
      bilan.ecartees.push({ cible: c.cible, raison: c.raison });
      continue;
    }
    const tentatives = entree.tentatives ?? 0;
    if ((entree.reprise_ms ?? 0) > maintenant) {
      bilan.enAttente = {
        cible: cibleDe(c),
        raison: entree.raison ?? "",
        tentatives,
        repriseDansMs: entree.reprise_ms! - maintenant,
      };
      break;
    }
    // a deletion from an older phone names no version: applied as it comes
    const verifiee: Verifiee | null =
      c.genre === "upsert" || c.base_version !== undefined ? (c as Verifiee) : null;
    try {
      if (c.genre === "upsert")
        await magasin.enregistrer(
          c.table,
          c.record,
          c.utilisateur,
          false,
          appliquerSiAJour(rang, c),
        );
      else
        await magasin.supprimer(
          c.table,
          [c.id],
          c.utilisateur,
          verifiee ? appliquerSiAJour(rang, verifiee) : retirer(rang),
        );
      bilan.appliquees++;
      bilan.tables.add(c.table);
    } catch (erreur) {
      if (erreur instanceof ModificationDepassee && verifiee) {
        const conflit = await garderEnConflit(magasin, entree, verifiee).catch(() => null);
        if (conflit) {
          bilan.conflits.push(conflit);
          continue;
        }
        // the record moved meanwhile: tried again at the next pass, after a short wait
      }
      const raison = erreur instanceof Error ? erreur.message : String(erreur);
      const delai = delaiReprise(tentatives + 1);
      await dansTransaction(magasin.base, [TABLE_MUTATIONS_RECUES], async (tx) => {
        await tx
          .objectStore(TABLE_MUTATIONS_RECUES)
          .put({ ...entree, tentatives: tentatives + 1, reprise_ms: maintenant + delai, raison });
      });
      bilan.enAttente = {
        cible: cibleDe(c),
        raison,
        tentatives: tentatives + 1,
        repriseDansMs: delai,
      };
      break;
    }
  }
  return bilan;
}

export const messageEcartees = (n: number) =>
  n > 1
    ? `${n} modifications reçues d'un appareil secondaire n'ont pu être appliquées : mises de côté et notées au journal.`
    : "1 modification reçue d'un appareil secondaire n'a pu être appliquée : mise de côté et notée au journal.";

export const messageEnAttente = (a: NonNullable<BilanBoite["enAttente"]>) =>
  `Une modification reçue d'un appareil secondaire (${a.cible}) attend d'être enregistrée : ${a.raison || "refus du stockage"}. Nouvel essai dans ${Math.max(1, Math.ceil(a.repriseDansMs / 1000))} s (essai ${a.tentatives}).`;

// ---------------------------------------------------------------- coordinator

/** The last audit entry's id: any change that writes an entry moves it. */
async function empreinteJournal(magasin: Magasin): Promise<string> {
  const curseur = await magasin.base
    .transaction("journal")
    .store.index("horodatage")
    .openCursor(null, "prev");
  return curseur ? String(curseur.primaryKey) : "";
}

export interface EvenementsCoordinateur {
  /** Changes were applied to module tables. */
  donneesAppliquees?(tables: ReadonlySet<string>): void;
  /** A first access was taken into the stored accounts. */
  comptesModifies?(): void;
  /** The use of an invitation was taken into the stored list. */
  invitationsModifiees?(liste: Invitation[]): void;
  /** Changes set aside: the team bar shows it. */
  ecartees?(message: string): void;
  /** A received change waits to be tried again: the team bar shows it. */
  enAttente?(message: string): void;
  /** Received changes made over the owner's newer save: the conflict dialog shows them. */
  conflits?(liste: Conflit[]): void;
  /** Sessions and revision after a pull or publication. */
  statut?(maj: { sessions?: SessionWifi[]; revision?: number }): void;
}

export interface OptionsCoordinateur {
  magasin: Magasin;
  operations: OperationsServeur;
  memoire(): Memoire;
  evenements?: EvenementsCoordinateur;
  horloge?: Horloge;
  pause?: Pause;
}

export interface Coordinateur {
  /** One pull cycle; a second call while one runs does nothing and resolves false. */
  cycle(): Promise<boolean>;
  /**
   * One more pull cycle after the one running, whatever happens: before
   * sharing stops, and at application start (the server keeps what it
   * accepted across runs, whether or not sharing is started). Rejects when
   * the pull fails.
   */
  dernierTirage(): Promise<void>;
  /** Applies what a previous run left in the inbox (at start), under the same guard as a cycle. */
  appliquerEnAttente(): Promise<void>;
  /**
   * Something that goes into the snapshot changed outside the journal's
   * sight; `remplacer` when records were written without audit entries (an
   * import): the next publication is whole.
   */
  signalerModification(remplacer?: boolean): void;
  /** Builds and publishes when something changed since the last publication (or when forced), never during a cycle. */
  publier(forcer?: boolean): Promise<void>;
  instantane(): Promise<string>;
  readonly enCours: boolean;
}

export function creerCoordinateur(o: OptionsCoordinateur): Coordinateur {
  const horloge = o.horloge ?? horlogeSysteme;
  const pause = o.pause ?? pauseMacrotache;
  const ev = o.evenements ?? {};
  let enCours = false;
  let modifie = true;
  let empreintePubliee: string | null = null;
  // Pulls, applications and publications run one after the other: a snapshot
  // built before a pull landed is published before the next pull, never after.
  let file: Promise<unknown> = Promise.resolve();
  function aLaSuite<T>(f: () => Promise<T>): Promise<T> {
    const p = file.then(f, f);
    file = p.catch(() => undefined);
    return p;
  }

  /** Where the last publication stood; null: the next one is whole. */
  let suivi: Suivi | null = null;

  const instantane = () => construireInstantane(o.magasin, o.memoire(), pause);

  /** Whole the first time and whenever the changes cannot be told; only what changed otherwise. */
  async function envoyer(): Promise<{ ok: boolean; revision: number } | null> {
    const publierChanges = o.operations.publierChanges;
    const changements =
      suivi && publierChanges
        ? await changementsDepuis(o.magasin, o.memoire(), suivi)
        : ({ genre: "entiere" } as const);
    if (changements.genre === "changements") {
      suivi = null; // a failed publication of changes is followed by a whole one
      const r = changements.texte === null ? null : await publierChanges!(changements.texte);
      suivi = changements.suivi;
      return r;
    }
    const suite = await suiviActuel(o.magasin, o.memoire());
    const r = await o.operations.publier(await instantane());
    suivi = suite;
    return r;
  }

  async function publierMaintenant(forcer: boolean) {
    const empreinte = await empreinteJournal(o.magasin);
    if (!forcer && !modifie && empreinte === empreintePubliee) return;
    modifie = false;
    try {
      const r = await envoyer();
      empreintePubliee = empreinte;
      if (r?.ok) ev.statut?.({ revision: r.revision });
    } catch (erreur) {
      modifie = true;
      throw erreur;
    }
  }

  function signalerBilan(bilans: BilanBoite[]) {
    const tables = new Set(bilans.flatMap((b) => [...b.tables]));
    const appliquees = bilans.reduce((n, b) => n + b.appliquees, 0);
    const ecartees = bilans.reduce((n, b) => n + b.ecartees.length, 0);
    const attente = bilans[bilans.length - 1]?.enAttente ?? null;
    const conflits = bilans.flatMap((b) => b.conflits);
    if (appliquees > 0) ev.donneesAppliquees?.(tables);
    if (conflits.length > 0) ev.conflits?.(conflits);
    if (ecartees > 0) ev.ecartees?.(messageEcartees(ecartees));
    if (attente) ev.enAttente?.(messageEnAttente(attente));
  }

  async function corpsCycle() {
    // what a previous cycle or run left in the inbox goes first
    const avant = await appliquerBoite(o.magasin, horloge());
    // the acknowledgement: what the last pull handed out and was not kept comes again
    const tirage = await o.operations.tirer(await lireRangRecu(o.magasin));
    const depot = await deposerTirage(o.magasin, tirage, horloge());
    const apres = await appliquerBoite(o.magasin, horloge());
    if (depot.comptes > 0) {
      modifie = true;
      ev.comptesModifies?.();
    }
    if (depot.invitations) {
      modifie = true;
      ev.invitationsModifiees?.(depot.invitations);
    }
    signalerBilan([avant, apres]);
    ev.statut?.({ sessions: tirage.sessions, revision: tirage.revision });
    await publierMaintenant(false);
  }

  return {
    async cycle() {
      if (enCours) return false;
      enCours = true;
      try {
        await aLaSuite(corpsCycle);
      } catch {
        // a failing pull, read or publication ends the cycle; the next one retries
      } finally {
        enCours = false;
      }
      return true;
    },
    dernierTirage: () => aLaSuite(corpsCycle),
    async appliquerEnAttente() {
      if (enCours) return;
      enCours = true;
      try {
        signalerBilan([await aLaSuite(() => appliquerBoite(o.magasin, horloge()))]);
      } catch {
        // the inbox stays; the next cycle retries
      } finally {
        enCours = false;
      }
    },
    signalerModification(remplacer = false) {
      modifie = true;
      if (remplacer) suivi = null;
    },
    publier: (forcer = false) => aLaSuite(() => publierMaintenant(forcer)),
    instantane,
    get enCours() {
      return enCours;
    },
  };
}
