// The principal device's side of the team: it drives the team server the host
// runs (start, stop, status, revoke a device), publishes to it the snapshot of
// the company's data, accounts and invitations, and every two seconds takes the
// changes phones sent and applies them through the record store.
//
// Nothing pulled is lost: a pulled batch (with the accounts and invitations the
// server changed) is written to the local inbox in one transaction before any
// of it is applied; each change leaves the inbox in the same transaction as its
// record and audit entry; a change that can never apply is set aside with an
// audit entry and reported, and the ones after it go on.

import type { Compte } from "../access/comptes";
import { CLE_INVITATIONS, lireInvitations, type Invitation } from "../access/invitations";
import { MODULES } from "../modele/definitions";
import type { PontHote } from "../platform/host";
import { enIso, horlogeSysteme, type Horloge } from "../platform/horloge";
import { dansTransaction, IDENTIFIANT_PAQUET, TABLE_MUTATIONS_RECUES } from "../store/base";
import type { Identite } from "../store/identite";
import type { EcritureJointe, Magasin } from "../store/magasin";
import { changementsDepuis, lireMembres, suiviActuel, type Suivi } from "./publication";

export const PORT_EQUIPE = 47820;
export const PERIODE_TIRAGE_MS = 2000;
export const APP_NOM = "KORVEL Lustrado";
export const APP_VERSION = "1.0.1";
export const CLE_MUTATIONS_ECARTEES = "mutations_ecartees";
/** The highest rank of the changes kept in the inbox: the acknowledgement of the next pull. */
export const CLE_RANG_RECU = "rang_mutations_recues";
/** A change the store refused this many times for another reason is set aside. */
export const MAX_TENTATIVES = 3;
export const AUTEUR_PAR_DEFAUT = "collab_wifi";

// ---------------------------------------------------------------- status

export interface SessionWifi {
  token: string;
  nom_complet: string;
  identifiant: string;
  role: string;
  device_label: string;
  derniere_activite_ms: number;
}

export interface StatutServeur {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: SessionWifi[];
  revision: number;
}

export const statutParDefaut = (): StatutServeur => ({
  actif: false,
  ip: "127.0.0.1",
  port: PORT_EQUIPE,
  url_base: "",
  sessions: [],
  revision: 0,
});

const estObjet = (x: unknown): x is Record<string, unknown> =>
  typeof x === "object" && x !== null && !Array.isArray(x);

/** A host result: JSON text parsed, an object taken as it is. */
function objetDe(resultat: unknown): Record<string, unknown> {
  const v = typeof resultat === "string" ? JSON.parse(resultat) : resultat;
  if (!estObjet(v)) throw new Error("Réponse du serveur d'équipe illisible.");
  return v;
}

const texte = (x: unknown, defaut = "") => (typeof x === "string" ? x : defaut);
const nombre = (x: unknown, defaut: number) =>
  typeof x === "number" && Number.isFinite(x) ? x : defaut;

export function lireSessions(x: unknown): SessionWifi[] {
  return Array.isArray(x)
    ? x.filter(estObjet).map((s) => ({
        token: texte(s.token),
        nom_complet: texte(s.nom_complet),
        identifiant: texte(s.identifiant),
        role: texte(s.role),
        device_label: texte(s.device_label),
        derniere_activite_ms: nombre(s.derniere_activite_ms, 0),
      }))
    : [];
}

export function lireStatut(resultat: unknown): StatutServeur {
  const o = objetDe(resultat);
  const d = statutParDefaut();
  return {
    actif: o.actif === true,
    ip: texte(o.ip, d.ip),
    port: nombre(o.port, d.port),
    url_base: texte(o.url_base),
    sessions: lireSessions(o.sessions),
    revision: nombre(o.revision, 0),
  };
}

export interface ResultatTirage {
  mutations: unknown[];
  comptes_maj: unknown[] | null;
  invitations_maj: unknown[] | null;
  sessions?: SessionWifi[];
  revision?: number;
}

export function lireTirage(resultat: unknown): ResultatTirage {
  const o = objetDe(resultat);
  return {
    mutations: Array.isArray(o.mutations) ? o.mutations : [],
    comptes_maj: Array.isArray(o.comptes_maj) ? o.comptes_maj : null,
    invitations_maj: Array.isArray(o.invitations_maj) ? o.invitations_maj : null,
    sessions: Array.isArray(o.sessions) ? lireSessions(o.sessions) : undefined,
    revision: typeof o.revision === "number" ? o.revision : undefined,
  };
}

/** Base address of invitation links: the server's while it runs and knows one, else the page's. */
export const adresseDeBase = (statut: StatutServeur, origine: string) =>
  statut.actif && statut.url_base ? statut.url_base : origine;

// ---------------------------------------------------------------- server operations

export interface OperationsServeur {
  /** False without a desktop host: no team server can run. */
  readonly natif: boolean;
  demarrer(snapshotJson: string): Promise<StatutServeur>;
  arreter(): Promise<void>;
  etat(): Promise<StatutServeur>;
  publier(snapshotJson: string): Promise<{ ok: boolean; revision: number }>;
  /** Publishes only what changed since the last publication (absent: every publication is whole). */
  publierChanges?(changementsJson: string): Promise<{ ok: boolean; revision: number }>;
  /**
   * Takes the changes phones sent. `acquitte` is the highest rank this device
   * has kept: what the previous pull handed out above it comes again.
   */
  tirer(acquitte?: number): Promise<ResultatTirage>;
  revoquer(token: string): Promise<void>;
}

/** The six host commands of the team server, or what happens without a host. */
export function operationsHote(pont: PontHote, origine: string): OperationsServeur {
  const natif = pont.genre !== "aucun";
  if (!natif) {
    return {
      natif,
      demarrer: async () => ({ ...statutParDefaut(), url_base: origine }),
      arreter: async () => undefined,
      etat: async () => statutParDefaut(),
      publier: async () => ({ ok: false, revision: 0 }),
      tirer: async () => ({ mutations: [], comptes_maj: null, invitations_maj: null, revision: 0 }),
      revoquer: async () => undefined,
    };
  }
  return {
    natif,
    demarrer: async (snapshotJson) =>
      lireStatut(await pont.invoquer("demarrer_serveur_wifi", { port: PORT_EQUIPE, snapshotJson })),
    arreter: async () => void (await pont.invoquer("arreter_serveur_wifi")),
    async etat() {
      try {
        return lireStatut(await pont.invoquer("etat_serveur_wifi"));
      } catch {
        return statutParDefaut();
      }
    },
    async publier(snapshotJson) {
      const o = objetDe(await pont.invoquer("maj_snapshot_wifi", { snapshotJson }));
      return { ok: o.ok === true, revision: nombre(o.revision, 0) };
    },
    async publierChanges(changementsJson) {
      const o = objetDe(await pont.invoquer("publier_changements_wifi", { changementsJson }));
      return { ok: o.ok === true, revision: nombre(o.revision, 0) };
    },
    tirer: async (acquitte) =>
      lireTirage(
        await pont.invoquer("tirer_mutations_wifi", acquitte === undefined ? {} : { acquitte }),
      ),
    revoquer: async (token) => void (await pont.invoquer("revoquer_session_wifi", { token })),
  };
}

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
}

export type MutationClassee =
  | { genre: "upsert"; table: string; record: Record<string, unknown>; utilisateur: string }
  | { genre: "delete"; table: string; id: string; utilisateur: string }
  | { genre: "invalide"; raison: string; cible: string; utilisateur: string };

const TABLES_MODULES = new Set(MODULES.map((m) => m.table));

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
    return { genre: "upsert", table, record: o.record, utilisateur };
  }
  if (!texte(o.id)) return invalide("identifiant absent");
  return { genre: "delete", table, id: texte(o.id), utilisateur };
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

/**
 * Keeps a pulled batch before anything of it is applied: the changes go to the
 * inbox in arrival order, the accounts and invitations the server changed are
 * written, and the highest rank of the batch becomes the next pull's
 * acknowledgement, all in one transaction.
 */
export async function deposerTirage(
  magasin: Magasin,
  tirage: ResultatTirage,
  maintenant: number,
): Promise<void> {
  const comptes = (tirage.comptes_maj ?? []).filter(
    (c): c is Compte => estObjet(c) && typeof c.id === "string" && c.id !== "",
  );
  if (tirage.mutations.length === 0 && comptes.length === 0 && !tirage.invitations_maj) return;
  await dansTransaction(magasin.base, [TABLE_MUTATIONS_RECUES, "comptes", "meta"], async (tx) => {
    const boite = tx.objectStore(TABLE_MUTATIONS_RECUES);
    let plusHaut: number | null = null;
    for (const mutation of tirage.mutations) {
      const rang = rangDe(mutation);
      if (rang !== null) plusHaut = Math.max(plusHaut ?? 0, rang);
      const entree: EntreeBoite = { mutation, recu_le: enIso(maintenant), tentatives: 0 };
      await boite.add(entree);
    }
    if (plusHaut !== null)
      await tx.objectStore("meta").put({ cle: CLE_RANG_RECU, valeur: plusHaut });
    for (const c of comptes) await tx.objectStore("comptes").put(c);
    if (tirage.invitations_maj)
      await tx
        .objectStore("meta")
        .put({ cle: CLE_INVITATIONS, valeur: tirage.invitations_maj.filter(estObjet) });
  });
}

export interface BilanBoite {
  appliquees: number;
  /** The module tables the applied changes touched. */
  tables: Set<string>;
  ecartees: { cible: string; raison: string }[];
}

const retirer = (rang: number): EcritureJointe => ({
  tables: [TABLE_MUTATIONS_RECUES],
  ecrire: async (tx) => void (await tx.objectStore(TABLE_MUTATIONS_RECUES).delete(rang)),
});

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

/**
 * Applies the inbox in order. A change the store refuses for a passing reason
 * stays (its attempts counted) and stops this round so the order holds; after
 * MAX_TENTATIVES it is set aside like one that can never apply.
 */
export async function appliquerBoite(magasin: Magasin): Promise<BilanBoite> {
  const bilan: BilanBoite = { appliquees: 0, tables: new Set(), ecartees: [] };
  const entrees = (await magasin.base.getAll(TABLE_MUTATIONS_RECUES)) as EntreeBoite[];
  for (const entree of entrees) {
    const rang = entree.rang!;
    const c = classerMutation(entree.mutation);
    if (c.genre === "invalide") {
      await ecarter(magasin, entree, c);
      bilan.ecartees.push({ cible: c.cible, raison: c.raison });
      continue;
    }
    try {
      if (c.genre === "upsert")
        await magasin.enregistrer(c.table, c.record, c.utilisateur, false, retirer(rang));
      else await magasin.supprimer(c.table, [c.id], c.utilisateur, retirer(rang));
      bilan.appliquees++;
      bilan.tables.add(c.table);
    } catch (erreur) {
      const tentatives = (entree.tentatives ?? 0) + 1;
      const raison = erreur instanceof Error ? erreur.message : String(erreur);
      if (tentatives >= MAX_TENTATIVES) {
        const cible = `${c.table}:${c.genre === "delete" ? c.id : texte(c.record.id) || "?"}`;
        await ecarter(magasin, entree, { cible, raison, utilisateur: c.utilisateur });
        bilan.ecartees.push({ cible, raison });
        continue;
      }
      await dansTransaction(magasin.base, [TABLE_MUTATIONS_RECUES], async (tx) => {
        await tx.objectStore(TABLE_MUTATIONS_RECUES).put({ ...entree, tentatives });
      });
      break;
    }
  }
  return bilan;
}

export const messageEcartees = (n: number) =>
  `${n} modification${n > 1 ? "s" : ""} reçue${n > 1 ? "s" : ""} d'un appareil secondaire n'a pu être appliquée${n > 1 ? "s" : ""} : mise${n > 1 ? "s" : ""} de côté et notée${n > 1 ? "s" : ""} au journal.`;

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
  /** Accounts written from the server. */
  comptesModifies?(): void;
  /** The invitation list was replaced by the server's. */
  invitationsModifiees?(liste: Invitation[]): void;
  /** Changes set aside: the team bar shows it. */
  ecartees?(message: string): void;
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
  /** Applies what a previous run left in the inbox (at start), under the same guard as a cycle. */
  appliquerEnAttente(): Promise<void>;
  /**
   * Something that goes into the snapshot changed outside the journal's
   * sight; `remplacer` when records were written without audit entries (an
   * import): the next publication is whole.
   */
  signalerModification(remplacer?: boolean): void;
  /** Builds and publishes when something changed since the last publication (or when forced). */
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

  async function publier(forcer = false) {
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

  function signalerBilan(b: BilanBoite) {
    if (b.appliquees > 0) ev.donneesAppliquees?.(b.tables);
    if (b.ecartees.length > 0) ev.ecartees?.(messageEcartees(b.ecartees.length));
  }

  async function corpsCycle() {
    // what a previous cycle or run left in the inbox goes first
    const avant = await appliquerBoite(o.magasin);
    // the acknowledgement: what the last pull handed out and was not kept comes again
    const tirage = await o.operations.tirer(await lireRangRecu(o.magasin));
    await deposerTirage(o.magasin, tirage, horloge());
    const apres = await appliquerBoite(o.magasin);
    const appliquees = avant.appliquees + apres.appliquees;
    const ecartees = avant.ecartees.length + apres.ecartees.length;
    if (tirage.comptes_maj && tirage.comptes_maj.length > 0) {
      modifie = true;
      ev.comptesModifies?.();
    }
    if (tirage.invitations_maj) {
      modifie = true;
      ev.invitationsModifiees?.(
        (await lireInvitations(o.magasin)) ?? (tirage.invitations_maj as Invitation[]),
      );
    }
    if (appliquees > 0) ev.donneesAppliquees?.(new Set([...avant.tables, ...apres.tables]));
    if (ecartees > 0) ev.ecartees?.(messageEcartees(ecartees));
    ev.statut?.({ sessions: tirage.sessions, revision: tirage.revision });
    await publier();
  }

  return {
    async cycle() {
      if (enCours) return false;
      enCours = true;
      try {
        await corpsCycle();
      } catch {
        // a failing pull, read or publication ends the cycle; the next one retries
      } finally {
        enCours = false;
      }
      return true;
    },
    async appliquerEnAttente() {
      if (enCours) return;
      enCours = true;
      try {
        signalerBilan(await appliquerBoite(o.magasin));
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
    publier,
    instantane,
    get enCours() {
      return enCours;
    },
  };
}
