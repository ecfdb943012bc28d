// Planning a week: the passages the active contracts still need that week,
// shown first, then created in one transaction that works them out again
// from what it reads, so a second run (or a second click) creates none twice.

import { prochainsCodes } from "../modele/codes";
import { MODULE_CONTRATS, MODULE_INTERVENTIONS } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import {
  PREFIXE_PASSAGE_PLANIFIE,
  besoinsDeLaSemaine,
  messagePlanifies,
  messageSemaineComplete,
  type Jour,
  type PassagePrevu,
} from "../modele/planning";
import type { Magasin } from "./magasin";

export const TABLE_CONTRATS = MODULE_CONTRATS.table;
export const TABLE_PASSAGES = MODULE_INTERVENTIONS.table;
export const ACTION_PLANIFICATION = "PLANIFICATION_SEMAINE";

export interface OptionsPlanification {
  lundi: string;
  ouvres: readonly Jour[];
  utilisateur: string;
  /** Training space: its own contracts and passages, nothing journaled. */
  formation?: boolean;
  maintenant: Date;
  uuid: () => string;
}

const dansEspace = (liste: readonly Valeurs[], formation: boolean) =>
  liste.filter((e) => (e.est_formation === true) === formation);

/** What the week still needs, from tables already read (the preview). */
export function apercuSemaine(
  lundi: string,
  contrats: readonly Valeurs[],
  passages: readonly Valeurs[],
  ouvres: readonly Jour[],
): PassagePrevu[] {
  return besoinsDeLaSemaine(MODULE_CONTRATS, lundi, contrats, passages, ouvres);
}

/** The passage records of the planned ones, numbered after the codes already taken. */
export function passagesAEcrire(
  prevus: readonly PassagePrevu[],
  existants: readonly Valeurs[],
  maintenant: Date,
  uuid: () => string,
): Valeurs[] {
  const codes = prochainsCodes(
    "INT",
    maintenant.getFullYear(),
    existants.map((e) => e.numero_passage),
    prevus.length,
  );
  return prevus.map((p, i) => {
    const record: Valeurs = { id: `${PREFIXE_PASSAGE_PLANIFIE}${uuid()}` };
    for (const champ of MODULE_INTERVENTIONS.champs) record[champ.cle] = "";
    return {
      ...record,
      numero_passage: codes[i],
      date_intervention: p.date_intervention,
      code_contrat: p.code_contrat,
      equipe_affectee: p.equipe_affectee,
      creneau_horaire: p.creneau_horaire,
      nb_agents: p.nb_agents,
      duree_heures: p.duree_heures,
      statut: p.statut,
      est_exemple: false,
    };
  });
}

/**
 * Creates the week's missing passages in one transaction with their audit
 * entries (one for the week, one per passage). The message says how many,
 * or that the week was complete already.
 */
export async function planifierSemaine(
  magasin: Magasin,
  o: OptionsPlanification,
): Promise<{ crees: number; message: string }> {
  const formation = o.formation === true;
  const crees = await magasin.creerLotSelon(
    TABLE_PASSAGES,
    [TABLE_CONTRATS],
    async (tx) => {
      const contrats = dansEspace(
        (await tx.objectStore(TABLE_CONTRATS).getAll()) as Valeurs[],
        formation,
      );
      const tous = (await tx.objectStore(TABLE_PASSAGES).getAll()) as Valeurs[];
      const prevus = apercuSemaine(o.lundi, contrats, dansEspace(tous, formation), o.ouvres);
      return passagesAEcrire(prevus, tous, o.maintenant, o.uuid);
    },
    o.utilisateur,
    {
      formation,
      resume: (n) => ({
        utilisateur: o.utilisateur,
        action: ACTION_PLANIFICATION,
        cible: TABLE_PASSAGES,
        details: `semaine du ${o.lundi} : ${n} passages`,
      }),
    },
  );
  return {
    crees: crees.length,
    message:
      crees.length > 0 ? messagePlanifies(crees.length, o.lundi) : messageSemaineComplete(o.lundi),
  };
}
