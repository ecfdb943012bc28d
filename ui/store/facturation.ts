// Billing a month in one transaction: the plan is worked out again inside it
// from the contracts and invoices as stored, so a second run (or a double
// click) creates only what is still missing, usually nothing.

import {
  messageFacturesCreees,
  messageToutFacture,
  planFacturationMois,
  type DemandePlan,
} from "../modele/facturationMois";
import type { Magasin } from "./magasin";

export const TABLE_CONTRATS = "contrats_nettoyage";
export const TABLE_FACTURES = "factures_nettoyage";

export type DemandeFacturation = Omit<DemandePlan, "contrats" | "factures" | "retires">;

export async function facturerMois(
  magasin: Magasin,
  demande: DemandeFacturation,
  utilisateur: string,
  formation = false,
): Promise<{ creees: number; message: string }> {
  const creees = await magasin.creerLotCalcule(
    TABLE_FACTURES,
    [TABLE_CONTRATS, TABLE_FACTURES],
    (lues, retires) =>
      planFacturationMois({
        ...demande,
        contrats: lues[TABLE_CONTRATS] ?? [],
        factures: lues[TABLE_FACTURES] ?? [],
        retires,
      }).lignes.map((l) => l.facture),
    utilisateur,
    formation,
  );
  const n = creees.length;
  return {
    creees: n,
    message:
      n === 0
        ? messageToutFacture(demande.mois, demande.annee)
        : messageFacturesCreees(n, demande.mois, demande.annee),
  };
}
