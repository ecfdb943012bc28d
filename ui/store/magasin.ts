// The record store: the one way business records are written. It stamps ids,
// versions and times, keeps the deletion markers that carry deletions to other
// devices, and writes each change together with its audit entry.

import { MODULES } from "../modele/definitions";
import { codeDe, codesLesPlusHauts } from "../modele/codes";
import { lireNombre, type DefinitionModule, type Valeurs } from "../modele/modele";
import { serviceCrypto } from "../platform/crypto";
import { enIso, horlogeSysteme, type Horloge } from "../platform/horloge";
import { dansTransaction, type Base, type TransactionEcriture } from "./base";
import {
  ajouterEntreeDans,
  ajouterEntreesDans,
  dernieresEntrees,
  lireJournal,
  verifierJournal,
  type EntreeJournal,
  type Journaliste,
  type NouvelleEntree,
  type ResultatVerification,
} from "./journal";
import { estObjet } from "../outils/json";

export const CLE_MARQUEURS = "tombstones_sync";
/** Per table, the highest code of each shape whose record was deleted (never given again). */
export const CLE_CODES_RETIRES = "codes_retires";
export const MAX_MARQUEURS = 2000;
/** Records a restore writes between two turns of the page. */
const TRANCHE_RESTAURATION = 250;

export interface Enregistrement extends Valeurs {
  id: string;
  op_uuid: string;
  version_enregistrement: number;
  cree_le: string;
  modifie_le: string;
  est_exemple: boolean;
  est_formation: boolean;
}

/** A deletion marker: which record was deleted, when and by whom. */
export interface Marqueur {
  table: string;
  id: string;
  deleted_at: string;
  deleted_by: string;
  /** The code the deleted record carried: its number stays taken. */
  code?: string;
}

export interface ResultatRestauration {
  tables: number;
  lignes: number;
  structure: Record<string, unknown> | null;
}

/** Writes that must commit together with their audit entry. */
export type Journaliser = (
  utilisateur: string,
  action: string,
  cible: string,
  details: string,
) => Promise<EntreeJournal>;

/**
 * Writes that must commit in the same transaction as a record and its audit
 * entry (removing an applied change from the inbox, for instance). They run
 * first, so they happen even when the record was already up to date.
 */
export interface EcritureJointe {
  tables: readonly string[];
  /**
   * `journaliser` adds audit entries in the same transaction, before the
   * write's own. Values it gives back are laid over the record's (a change
   * worked out from what is stored, inside the transaction).
   */
  ecrire(tx: TransactionEcriture, journaliser: Journaliser): Promise<void | Valeurs>;
}

export interface OptionsMagasin {
  horloge?: Horloge;
  uuid?: () => string;
  modules?: readonly DefinitionModule[];
}

export const messageTableInconnue = (table: string) =>
  `Table inconnue : « ${table} » n'est pas une table de module.`;
export const MESSAGE_VALEURS_INVALIDES = "Les valeurs à enregistrer doivent former un objet.";
export const MESSAGE_IDS_INVALIDES = "La liste des identifiants à supprimer est invalide.";
export const MESSAGE_MARQUEURS_INVALIDES = "La liste des marqueurs de suppression est invalide.";
export const MESSAGE_SAUVEGARDE_INVALIDE = "Le contenu de la sauvegarde est invalide.";
export const messageLigneSansId = (table: string, position: number) =>
  `Sauvegarde invalide : la ligne ${position} de la table « ${table} » n'a pas d'identifiant.`;

const texteNonVide = (x: unknown): string | null => {
  if (typeof x === "string") return x === "" ? null : x;
  if (typeof x === "number" && Number.isFinite(x)) return String(x);
  return null;
};

const cleMarqueur = (m: Pick<Marqueur, "table" | "id">) => `${m.table}\u0000${m.id}`;

const estMarqueur = (x: unknown): x is Marqueur =>
  estObjet(x) && typeof x.table === "string" && typeof x.id === "string";

/** The stored marker list read from a meta value: kept only when it is a list. */
function marqueursDe(valeur: unknown): Marqueur[] {
  return Array.isArray(valeur) ? valeur.filter(estMarqueur) : [];
}

/** Lays `nouveaux` over `existants`: same pair replaced in place, new pairs appended; last 2000 kept. */
export function fusionner(
  existants: readonly Marqueur[],
  nouveaux: readonly Marqueur[],
): Marqueur[] {
  const parCle = new Map<string, Marqueur>();
  for (const m of existants) parCle.set(cleMarqueur(m), m);
  for (const m of nouveaux) parCle.set(cleMarqueur(m), m);
  return [...parCle.values()].slice(-MAX_MARQUEURS);
}

export interface Magasin {
  readonly base: Base;
  readonly modules: readonly DefinitionModule[];
  /** Save one business record; a replayed `op_uuid` returns the stored record untouched. */
  enregistrer(
    table: string,
    valeurs: Valeurs,
    utilisateur: string,
    formation?: boolean,
    jointe?: EcritureJointe,
  ): Promise<Enregistrement>;
  /**
   * Creates many new records in one transaction, each with its own `CREATION`
   * entry (none in training mode). All or nothing: a failure writes none of them.
   */
  creerLot(
    table: string,
    lignes: readonly Valeurs[],
    utilisateur: string,
    formation?: boolean,
  ): Promise<Enregistrement[]>;
  /**
   * Like `creerLot`, but the rows are worked out inside the transaction from
   * what it reads (`lignes`), so two runs one after the other never both
   * create the same row; `resume` adds one audit entry before the rows' own.
   */
  creerLotSelon(
    table: string,
    lectures: readonly string[],
    lignes: (tx: TransactionEcriture) => Promise<readonly Valeurs[]>,
    utilisateur: string,
    options?: { formation?: boolean; resume?: (n: number) => NouvelleEntree | null },
  ): Promise<Enregistrement[]>;
  /**
   * Like `creerLot`, with the new records worked out inside the transaction
   * from `lectures` (the tables read in it, records of this data space only)
   * and the table's deleted codes: two calls at once never create the same
   * records twice, the second one sees what the first wrote.
   */
  creerLotCalcule(
    table: string,
    lectures: readonly string[],
    calculer: (lues: Record<string, Valeurs[]>, retires: readonly string[]) => Valeurs[],
    utilisateur: string,
    formation?: boolean,
  ): Promise<Enregistrement[]>;
  /** Delete records and mark them deleted; returns the number of ids given. */
  supprimer(
    table: string,
    ids: readonly string[],
    utilisateur: string,
    jointe?: EcritureJointe,
  ): Promise<number>;
  lireMarqueurs(): Promise<Marqueur[]>;
  fusionnerMarqueurs(liste: readonly Marqueur[]): Promise<Marqueur[]>;
  /** Deletes the records named by markers from elsewhere; returns how many existed. */
  appliquerMarqueurs(liste: readonly Marqueur[], utilisateur: string): Promise<number>;
  /**
   * Replaces the module tables present in a decrypted backup; a fired `signal`
   * aborts the whole write (nothing changes).
   */
  restaurerTables(
    contenu: unknown,
    utilisateur: string,
    signal?: AbortSignal,
  ): Promise<ResultatRestauration>;
  /** Runs writes over `tables` plus `journal` in one transaction with their audit entries. */
  ecrireAvecJournal<T>(
    tables: readonly string[],
    corps: (tx: TransactionEcriture, journaliser: Journaliser) => Promise<T>,
  ): Promise<T>;
  /** Appends one audit entry on its own. */
  journaliser: Journaliser;
  lireTable<T = Enregistrement>(table: string): Promise<T[]>;
  lireParametre(cle: string): Promise<unknown>;
  lireMeta(cle: string): Promise<unknown>;
  /** The codes of a table's deleted records, never to be given again. */
  lireCodesRetires(table: string): Promise<string[]>;
  lireJournal(): Promise<EntreeJournal[]>;
  verifierJournal(): Promise<ResultatVerification>;
  dernieresEntrees(n: number): Promise<EntreeJournal[]>;
}

export function creerMagasin(base: Base, options: OptionsMagasin = {}): Magasin {
  const horloge = options.horloge ?? horlogeSysteme;
  const uuid = options.uuid ?? (() => serviceCrypto.uuidAleatoire());
  const modules = options.modules ?? MODULES;
  const tablesModules = new Set(modules.map((m) => m.table));
  const outils: Journaliste = { horloge, uuid };

  function verifierTable(table: string): void {
    if (!tablesModules.has(table)) throw new Error(messageTableInconnue(table));
  }

  async function ecrireAvecJournal<T>(
    tables: readonly string[],
    corps: (tx: TransactionEcriture, journaliser: Journaliser) => Promise<T>,
  ): Promise<T> {
    const toutes = [...new Set([...tables, "journal"])];
    return dansTransaction(base, toutes, (tx) =>
      corps(tx, (utilisateur, action, cible, details) =>
        ajouterEntreeDans(tx, outils, utilisateur, action, cible, details),
      ),
    );
  }

  async function lireMarqueursDans(tx: TransactionEcriture): Promise<unknown> {
    const entree = (await tx.objectStore("meta").get(CLE_MARQUEURS)) as
      { valeur?: unknown } | undefined;
    return entree?.valeur;
  }

  async function ecrireMarqueursDans(tx: TransactionEcriture, liste: Marqueur[]): Promise<void> {
    await tx.objectStore("meta").put({ cle: CLE_MARQUEURS, valeur: liste });
  }

  async function fusionnerDans(tx: TransactionEcriture, liste: readonly Marqueur[]) {
    const resultat = fusionner(marqueursDe(await lireMarqueursDans(tx)), liste);
    await ecrireMarqueursDans(tx, resultat);
    return resultat;
  }

  /** The code of a record being deleted, when its module numbers records (training ones aside). */
  async function codeRetire(table: string, ancien: unknown): Promise<string | null> {
    const module = modules.find((m) => m.table === table);
    if (!module || !estObjet(ancien) || ancien.est_formation === true) return null;
    return codeDe(module, ancien);
  }

  function codesRetiresDe(valeur: unknown): Record<string, string[]> {
    return estObjet(valeur) ? (valeur as Record<string, string[]>) : {};
  }

  /** Keeps the codes of deleted records taken, in the deletion's own transaction. */
  async function retirerCodesDans(
    tx: TransactionEcriture,
    table: string,
    codes: Iterable<string | null>,
  ): Promise<void> {
    const nouveaux = [...codes].filter((c): c is string => c !== null);
    if (nouveaux.length === 0) return;
    const meta = tx.objectStore("meta");
    const stocke = (await meta.get(CLE_CODES_RETIRES)) as { valeur?: unknown } | undefined;
    const tous = codesRetiresDe(stocke?.valeur);
    const avant = Array.isArray(tous[table]) ? tous[table] : [];
    await meta.put({
      cle: CLE_CODES_RETIRES,
      valeur: { ...tous, [table]: codesLesPlusHauts([...avant, ...nouveaux]) },
    });
  }

  /** New records stamped and added in `tx`, each with its `CREATION` entry (none in training). */
  async function ajouterLotDans(
    tx: TransactionEcriture,
    table: string,
    lignes: readonly Valeurs[],
    utilisateur: string,
    formation: boolean,
    resume?: (n: number) => NouvelleEntree | null,
  ): Promise<Enregistrement[]> {
    const maintenant = enIso(horloge());
    const nouveaux: Enregistrement[] = lignes.map((valeurs) => ({
      ...valeurs,
      id: texteNonVide(valeurs.id) ?? uuid(),
      op_uuid: texteNonVide(valeurs.op_uuid) ?? uuid(),
      version_enregistrement: 1,
      cree_le: maintenant,
      modifie_le: maintenant,
      est_exemple: valeurs.est_exemple === true,
      est_formation: formation,
    }));
    const store = tx.objectStore(table);
    // `add` refuses an id already stored: a batch only ever creates.
    await Promise.all(nouveaux.map((n) => store.add(n)));
    if (!formation) {
      const tete = resume?.(nouveaux.length);
      await ajouterEntreesDans(tx, outils, [
        ...(tete ? [tete] : []),
        ...nouveaux.map((n) => ({
          utilisateur,
          action: "CREATION",
          cible: `${table}:${n.id}`,
          details: "version=1",
        })),
      ]);
    }
    return nouveaux;
  }

  /** The codes of a table's deleted records, read in `tx`. */
  async function codesRetiresDans(tx: TransactionEcriture, table: string): Promise<string[]> {
    const stocke = (await tx.objectStore("meta").get(CLE_CODES_RETIRES)) as
      { valeur?: unknown } | undefined;
    const gardes = codesRetiresDe(stocke?.valeur)[table];
    const marques = marqueursDe(await lireMarqueursDans(tx))
      .filter((m) => m.table === table)
      .map((m) => m.code);
    return codesLesPlusHauts([...(Array.isArray(gardes) ? gardes : []), ...marques]);
  }

  function verifierMarqueurs(liste: unknown): readonly Marqueur[] {
    if (!Array.isArray(liste)) throw new Error(MESSAGE_MARQUEURS_INVALIDES);
    return liste.filter(estMarqueur);
  }

  const magasin: Magasin = {
    base,
    modules,

    async enregistrer(table, valeurs, utilisateur, formation = false, jointe) {
      verifierTable(table);
      if (!estObjet(valeurs)) throw new Error(MESSAGE_VALEURS_INVALIDES);
      const maintenant = enIso(horloge());
      const id = texteNonVide(valeurs.id) ?? uuid();
      const op = texteNonVide(valeurs.op_uuid) ?? uuid();
      return ecrireAvecJournal(
        [table, "meta", ...(jointe?.tables ?? [])],
        async (tx, journaliser) => {
          const ajoute = jointe ? await jointe.ecrire(tx, journaliser) : undefined;
          if (ajoute) valeurs = { ...valeurs, ...ajoute };
          const stocke = (await tx.objectStore(table).get(id)) as Enregistrement | undefined;
          if (stocke && stocke.op_uuid === op) return stocke;
          const version = stocke
            ? Math.max(0, Math.trunc(lireNombre(stocke.version_enregistrement))) + 1
            : 1;
          const nouveau: Enregistrement = {
            ...stocke,
            ...valeurs,
            id,
            op_uuid: op,
            version_enregistrement: version,
            cree_le: stocke?.cree_le ?? maintenant,
            modifie_le: maintenant,
            est_exemple: (valeurs.est_exemple ?? stocke?.est_exemple ?? false) === true,
            est_formation: formation,
          };
          await tx.objectStore(table).put(nouveau);
          if (!formation) {
            const brut = await lireMarqueursDans(tx);
            if (Array.isArray(brut)) {
              const cle = cleMarqueur({ table, id });
              const restants = brut.filter((m) => !(estMarqueur(m) && cleMarqueur(m) === cle));
              if (restants.length !== brut.length)
                await tx.objectStore("meta").put({ cle: CLE_MARQUEURS, valeur: restants });
            }
            await journaliser(
              utilisateur,
              stocke ? "MODIFICATION" : "CREATION",
              `${table}:${id}`,
              `version=${version}`,
            );
          }
          return nouveau;
        },
      );
    },

    async creerLot(table, lignes, utilisateur, formation = false) {
      verifierTable(table);
      if (!Array.isArray(lignes) || !lignes.every(estObjet)) {
        throw new Error(MESSAGE_VALEURS_INVALIDES);
      }
      if (lignes.length === 0) return [];
      return dansTransaction(base, [table, "journal"], (tx) =>
        ajouterLotDans(tx, table, lignes, utilisateur, formation),
      );
    },

    async creerLotSelon(table, lectures, calculer, utilisateur, options = {}) {
      verifierTable(table);
      const formation = options.formation === true;
      return dansTransaction(base, [...new Set([table, ...lectures, "journal"])], async (tx) => {
        const lignes = await calculer(tx);
        if (!Array.isArray(lignes) || !lignes.every(estObjet)) {
          throw new Error(MESSAGE_VALEURS_INVALIDES);
        }
        if (lignes.length === 0) return [];
        return ajouterLotDans(tx, table, lignes, utilisateur, formation, options.resume);
      });
    },

    async creerLotCalcule(table, lectures, calculer, utilisateur, formation = false) {
      verifierTable(table);
      for (const t of lectures) verifierTable(t);
      const tables = [...new Set([table, ...lectures, "meta", "journal"])];
      return dansTransaction(base, tables, async (tx) => {
        const lues: Record<string, Valeurs[]> = {};
        for (const t of lectures) {
          lues[t] = ((await tx.objectStore(t).getAll()) as Valeurs[]).filter(
            (e) => (e.est_formation === true) === formation,
          );
        }
        const retires = formation ? [] : await codesRetiresDans(tx, table);
        const lignes = calculer(lues, retires);
        if (!lignes.every(estObjet)) throw new Error(MESSAGE_VALEURS_INVALIDES);
        return lignes.length === 0 ? [] : ajouterLotDans(tx, table, lignes, utilisateur, formation);
      });
    },

    async supprimer(table, ids, utilisateur, jointe) {
      verifierTable(table);
      if (!Array.isArray(ids)) throw new Error(MESSAGE_IDS_INVALIDES);
      if (ids.length === 0) return 0;
      const maintenant = enIso(horloge());
      const liste = ids.map((id) => String(id));
      await ecrireAvecJournal(
        [table, "meta", ...(jointe?.tables ?? [])],
        async (tx, journaliser) => {
          if (jointe) await jointe.ecrire(tx, journaliser);
          const store = tx.objectStore(table);
          const codes = new Map<string, string>();
          for (const id of liste) {
            const code = await codeRetire(table, await store.get(id));
            if (code) codes.set(id, code);
            await store.delete(id);
          }
          const marqueurs = liste.map((id): Marqueur => {
            const m: Marqueur = { table, id, deleted_at: maintenant, deleted_by: utilisateur };
            if (codes.has(id)) m.code = codes.get(id)!;
            return m;
          });
          await fusionnerDans(tx, marqueurs);
          await retirerCodesDans(tx, table, codes.values());
          await journaliser(utilisateur, "SUPPRESSION_GROUPEE", table, `nb=${liste.length}`);
        },
      );
      return liste.length;
    },

    async lireMarqueurs() {
      return marqueursDe(
        ((await base.get("meta", CLE_MARQUEURS)) as { valeur?: unknown } | undefined)?.valeur,
      );
    },

    async fusionnerMarqueurs(liste) {
      const valides = verifierMarqueurs(liste);
      return dansTransaction(base, ["meta"], (tx) => fusionnerDans(tx, valides));
    },

    async appliquerMarqueurs(liste, utilisateur) {
      const valides = verifierMarqueurs(liste);
      if (valides.length === 0) return 0;
      return ecrireAvecJournal([...tablesModules, "meta"], async (tx, journaliser) => {
        let supprimes = 0;
        for (const m of valides) {
          if (!tablesModules.has(m.table) || m.id === "") continue;
          const store = tx.objectStore(m.table);
          const ancien = await store.get(m.id);
          if (ancien === undefined) continue;
          await retirerCodesDans(tx, m.table, [await codeRetire(m.table, ancien)]);
          await store.delete(m.id);
          supprimes++;
          // One entry per record deleted, naming it and who deleted it elsewhere.
          await journaliser(
            utilisateur,
            "SYNC_TOMBSTONES",
            `${m.table}:${m.id}`,
            `supprimé par ${m.deleted_by || "?"} le ${m.deleted_at || "?"}`,
          );
        }
        await fusionnerDans(tx, valides);
        return supprimes;
      });
    },

    async restaurerTables(contenu, utilisateur, signal) {
      if (!estObjet(contenu)) throw new Error(MESSAGE_SAUVEGARDE_INVALIDE);
      const aRestaurer = modules.filter((m) => Array.isArray(contenu[m.table]));
      for (const m of aRestaurer) {
        (contenu[m.table] as unknown[]).forEach((ligne, i) => {
          if (!estObjet(ligne) || typeof ligne.id !== "string" || ligne.id === "") {
            throw new Error(messageLigneSansId(m.table, i + 1));
          }
        });
      }
      const structure = estObjet(contenu.structure) ? contenu.structure : null;
      return ecrireAvecJournal([...tablesModules, "parametres"], async (tx, journaliser) => {
        let lignes = 0;
        for (const m of aRestaurer) {
          const store = tx.objectStore(m.table);
          await store.clear();
          // Written a slice at a time: each slice's last write is awaited, so
          // the page gets a turn between slices inside the one transaction.
          const lignesTable = contenu[m.table] as Valeurs[];
          for (let debut = 0; debut < lignesTable.length; debut += TRANCHE_RESTAURATION) {
            signal?.throwIfAborted();
            const tranche = lignesTable.slice(debut, debut + TRANCHE_RESTAURATION);
            await Promise.all(tranche.map((ligne) => store.put(ligne)));
          }
          lignes += (contenu[m.table] as unknown[]).length;
        }
        if (structure)
          await tx.objectStore("parametres").put({ cle: "structure", valeur: structure });
        await journaliser(
          utilisateur,
          "RESTAURATION_SAUVEGARDE",
          "base_locale",
          `tables=${aRestaurer.length};lignes=${lignes}`,
        );
        return { tables: aRestaurer.length, lignes, structure };
      });
    },

    ecrireAvecJournal,

    journaliser: (utilisateur, action, cible, details) =>
      ecrireAvecJournal([], (_tx, journaliser) => journaliser(utilisateur, action, cible, details)),

    async lireTable<T = Enregistrement>(table: string) {
      return (await base.getAll(table)) as T[];
    },
    async lireParametre(cle) {
      return ((await base.get("parametres", cle)) as { valeur?: unknown } | undefined)?.valeur;
    },
    async lireMeta(cle) {
      return ((await base.get("meta", cle)) as { valeur?: unknown } | undefined)?.valeur;
    },
    async lireCodesRetires(table) {
      const stocke = (await base.get("meta", CLE_CODES_RETIRES)) as
        { valeur?: unknown } | undefined;
      const gardes = codesRetiresDe(stocke?.valeur)[table];
      const marques = marqueursDe(
        ((await base.get("meta", CLE_MARQUEURS)) as { valeur?: unknown } | undefined)?.valeur,
      )
        .filter((m) => m.table === table)
        .map((m) => m.code);
      return codesLesPlusHauts([...(Array.isArray(gardes) ? gardes : []), ...marques]);
    },
    lireJournal: () => lireJournal(base),
    verifierJournal: () => verifierJournal(base),
    dernieresEntrees: (n) => dernieresEntrees(base, n),
  };
  return magasin;
}
