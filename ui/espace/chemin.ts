// The data path: every write of the workspace goes through here. On the
// principal device (and in training mode anywhere) it ends in the record store;
// on a secondary device it becomes a change sent through the team client.

import type { EcritureJointe, Enregistrement, Magasin } from "../store/magasin";
import type { Valeurs } from "../modele/modele";

/** A change sent by a secondary device to the principal one. */
export type Changement =
  | { type: "upsert"; table: string; record: Valeurs; base_version: number | null }
  | {
      type: "delete";
      table: string;
      id: string;
      /** The version the user saw when deleting; none when unknown. */
      base_version?: number | null;
    };

export type StatutEnvoi = "ok" | "offline" | "conflict" | string;

export interface ResultatEnvoi {
  statut: StatutEnvoi;
  message?: string;
  record?: Valeurs;
}

/** The team client's entry point for changes, present on a secondary device only. */
export type EnvoyerChangement = (changement: Changement) => Promise<ResultatEnvoi>;

export type ResultatEcriture =
  | {
      ok: true;
      enregistrement: Valeurs;
      message?: string;
      /** Kept on this device to be sent again: the principal has not taken it yet. */
      enAttente?: true;
    }
  | { ok: false; conflit: boolean; message?: string; courant?: Valeurs };

/**
 * The outcome of a batch of new records: how many were created, the refusals
 * of rows the principal device turned down (the other rows still went), and
 * `echec` when this device's store failed to save (then none of the batch was).
 */
export interface ResultatLot {
  crees: number;
  refus: string[];
  echec?: string;
}

export interface ResultatSuppression {
  ok: boolean;
  message?: string;
}

export const MESSAGE_CONFLIT =
  "Conflit détecté : choisissez la version dans la fenêtre de résolution.";
export const MESSAGE_HORS_LIGNE =
  "Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.";
export const MESSAGE_REFUS_MAITRE = "Enregistrement refusé par l'appareil maître.";
export const MESSAGE_SUPPRESSION_REFUSEE = "Suppression refusée par l'appareil maître.";

const texteErreur = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The record changed after the form opened it (a phone's change applied meanwhile). */
class VersionDepassee extends Error {
  constructor(readonly courant: Valeurs) {
    super(MESSAGE_CONFLIT);
  }
}

/**
 * Checked in the save's own transaction: the stored record is still at the
 * version the form opened, or the save stops and nothing is written.
 */
const versionInchangee = (table: string, id: string, base: number): EcritureJointe => ({
  tables: [],
  ecrire: async (tx) => {
    const stocke = (await tx.objectStore(table).get(id)) as Valeurs | undefined;
    const version = Number(stocke?.version_enregistrement);
    if (stocke && Number.isFinite(version) && version > base) throw new VersionDepassee(stocke);
  },
});

/** The versions the list showed for the records about to be deleted (those that carry one). */
export function versionsVues(
  enregistrements: readonly Valeurs[],
  ids: readonly string[],
): Map<string, number> {
  const voulus = new Set(ids);
  const versions = new Map<string, number>();
  for (const e of enregistrements) {
    const v = e.version_enregistrement;
    if (voulus.has(String(e.id)) && Number.isSafeInteger(v) && (v as number) >= 0)
      versions.set(String(e.id), v as number);
  }
  return versions;
}

export interface OptionsChemin {
  magasin: Magasin;
  utilisateur: string;
  formation: boolean;
  /** Present on a secondary device: changes go to the principal device. */
  envoyer?: EnvoyerChangement;
  uuid: () => string;
  maintenant: () => string;
}

export interface CheminDonnees {
  enregistrer(
    table: string,
    valeurs: Valeurs,
    baseVersion: number | null,
  ): Promise<ResultatEcriture>;
  /** New records: one transaction here, one change each through the team client. */
  creerLot(table: string, lignes: readonly Valeurs[]): Promise<ResultatLot>;
  /**
   * `versions`: each record's version as the user saw it. On a secondary
   * device the deletion carries it, so a record saved since is not deleted
   * unseen.
   */
  supprimer(
    table: string,
    ids: readonly string[],
    versions?: ReadonlyMap<string, number>,
  ): Promise<ResultatSuppression>;
  /** Whether writes go to the principal device rather than to this device's store. */
  readonly distant: boolean;
}

export function creerChemin(options: OptionsChemin): CheminDonnees {
  const distant = options.envoyer !== undefined && !options.formation;
  const texte = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

  const chemin: CheminDonnees = {
    distant,

    async creerLot(table, lignes) {
      if (distant) {
        const resultat: ResultatLot = { crees: 0, refus: [] };
        for (const valeurs of lignes) {
          const r = await chemin.enregistrer(table, valeurs, null);
          if (r.ok) resultat.crees++;
          else resultat.refus.push(r.message ?? MESSAGE_REFUS_MAITRE);
        }
        return resultat;
      }
      try {
        const crees = await options.magasin.creerLot(
          table,
          lignes,
          options.utilisateur,
          options.formation,
        );
        return { crees: crees.length, refus: [] };
      } catch (e) {
        return { crees: 0, refus: [], echec: texteErreur(e) };
      }
    },

    async enregistrer(table, valeurs, baseVersion) {
      if (distant) {
        const maintenant = options.maintenant();
        const record: Valeurs = {
          ...valeurs,
          id: texte(valeurs.id) ?? options.uuid(),
          op_uuid: texte(valeurs.op_uuid) ?? options.uuid(),
          version_enregistrement: (baseVersion ?? 0) + 1,
          cree_le: texte(valeurs.cree_le) ?? maintenant,
          modifie_le: maintenant,
          est_formation: false,
        };
        let r: ResultatEnvoi;
        try {
          r = await options.envoyer!({ type: "upsert", table, record, base_version: baseVersion });
        } catch (e) {
          return {
            ok: false,
            conflit: false,
            message: `${MESSAGE_REFUS_MAITRE} ${texteErreur(e)}`,
          };
        }
        if (r.statut === "conflict") {
          return { ok: false, conflit: true, message: r.message ?? MESSAGE_CONFLIT };
        }
        if (r.statut === "offline") {
          return {
            ok: true,
            enregistrement: record,
            message: r.message ?? MESSAGE_HORS_LIGNE,
            enAttente: true,
          };
        }
        if (r.statut === "ok") {
          const resultat: ResultatEcriture = { ok: true, enregistrement: r.record ?? record };
          if (r.message) resultat.message = r.message;
          return resultat;
        }
        return { ok: false, conflit: false, message: r.message ?? MESSAGE_REFUS_MAITRE };
      }
      const id = texte(valeurs.id);
      try {
        const enregistrement: Enregistrement = await options.magasin.enregistrer(
          table,
          valeurs,
          options.utilisateur,
          options.formation,
          id !== null && baseVersion !== null
            ? versionInchangee(table, id, baseVersion)
            : undefined,
        );
        return { ok: true, enregistrement };
      } catch (e) {
        if (e instanceof VersionDepassee)
          return { ok: false, conflit: true, message: MESSAGE_CONFLIT, courant: e.courant };
        // The store refused or failed: nothing was written, the form keeps its values.
        return {
          ok: false,
          conflit: false,
          message: `Enregistrement non appliqué : ${texteErreur(e)}`,
        };
      }
    },

    async supprimer(table, ids, versions) {
      if (distant) {
        for (const id of ids) {
          let r: ResultatEnvoi;
          try {
            const base_version = versions?.get(id) ?? null;
            r = await options.envoyer!({ type: "delete", table, id, base_version });
          } catch (e) {
            return { ok: false, message: `${MESSAGE_SUPPRESSION_REFUSEE} ${texteErreur(e)}` };
          }
          if (r.statut !== "ok" && r.statut !== "offline") {
            return { ok: false, message: r.message ?? MESSAGE_SUPPRESSION_REFUSEE };
          }
        }
        return { ok: true };
      }
      try {
        await options.magasin.supprimer(table, ids, options.utilisateur);
        return { ok: true };
      } catch (e) {
        return { ok: false, message: `Suppression non appliquée : ${texteErreur(e)}` };
      }
    },
  };
  return chemin;
}
