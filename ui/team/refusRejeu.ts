// A change this device had said it kept (out of reach, or the principal
// failing) and that the principal refused when the queue was sent again. The
// refusal ends the change, but the user was last told it would be sent: the
// banner names each refused change and the principal's reason, and keeps
// saying so until the user closes the notice.

import { libelleEnregistrement, type Valeurs } from "../modele/modele";
import { moduleParTable } from "../modele/definitions";

/** What a refused change was: enough to name it to the user. */
export interface ChangementRefuse {
  type: "upsert" | "delete";
  table: string;
  /** The record sent, or for a deletion the record as this device last showed it. */
  record?: Valeurs;
  base_version?: number;
}

export interface RefusRejeu {
  op_uuid: string;
  /** Which change, in words: "Modification de « CON-2026-0001 » (Contrats & Tarifs)". */
  changement: string;
  /** The principal's reason. */
  raison: string;
}

/** How many refused changes the notice lists by name; the others are counted. */
export const REFUS_NOMMES = 3;

/** Names a refused change: what it did, to which record, in which module. */
export function decrireChangement(c: ChangementRefuse): string {
  const module = moduleParTable(c.table);
  const action =
    c.type === "delete"
      ? "Suppression"
      : typeof c.base_version === "number"
        ? "Modification"
        : "Création";
  const libelle = c.record ? (module ? libelleEnregistrement(module, c.record) : "") : "";
  const cible = libelle ? `de « ${libelle} »` : "d'une fiche";
  return `${action} ${cible} (${module?.nomCourt ?? c.table})`;
}

/** The banner's notice for the refusals not yet closed; null when there are none. */
export function messageRefus(refus: readonly RefusRejeu[]): string | null {
  if (refus.length === 0) return null;
  const ligne = (r: RefusRejeu) => `${r.changement} : ${r.raison}`;
  if (refus.length === 1)
    return `Opération refusée par l'appareil maître, non enregistrée — ${ligne(refus[0]!)}`;
  const nommes = refus.slice(0, REFUS_NOMMES).map(ligne).join(" ; ");
  const autres = refus.length - REFUS_NOMMES;
  return (
    `${refus.length} opérations refusées par l'appareil maître, non enregistrées — ${nommes}` +
    (autres > 0 ? ` ; et ${autres} autre(s).` : "")
  );
}
