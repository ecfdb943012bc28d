// The aged balance as an A4 landscape document: one row per client, the five
// buckets and what is owed, with a totals row; and a client's statement.

import {
  cellulesBalance,
  COLONNES_BALANCE,
  TITRE_BALANCE,
  type BalanceAgee,
} from "../modele/balanceAgee";
import { aujourdhui } from "../modele/dates";
import { formatMontant } from "../modele/modele";
import {
  COLONNES_RELEVE,
  LIBELLE_OUVERTURE,
  LIBELLE_SOLDE_DU,
  TITRE_RELEVE,
  type Releve,
} from "../modele/releve";
import type { DescriptionDocument, IdentiteDocument } from "./description";

export function composerBalanceAgee(
  balance: BalanceAgee,
  identite: IdentiteDocument,
  maintenant: Date = new Date(),
): DescriptionDocument {
  return {
    titre: `${TITRE_BALANCE} au ${aujourdhui(maintenant)}`,
    dateDocument: aujourdhui(maintenant),
    structure: identite,
    entetes: [...COLONNES_BALANCE],
    lignes: balance.lignes.map((l) => cellulesBalance(l, identite.devise)),
    ligneTotaux: cellulesBalance(balance.totaux, identite.devise),
    alignements: COLONNES_BALANCE.map((_, i) => (i === 0 ? "left" : "right")),
    largeursColonnes: ["28%", "12%", "12%", "12%", "12%", "12%", "12%"],
    densiteTableau: "normal",
    signable: true,
    orientation: "landscape",
    typeDocument: "liste",
  };
}

/** "balance-agee-1767225600000.pdf". */
export const nomFichierBalance = (maintenantMs: number = Date.now()) =>
  `balance-agee-${maintenantMs}.pdf`;

/** A client's statement on A4: the balance brought forward, each line, what is owed. */
export function composerReleve(
  releve: Releve,
  identite: IdentiteDocument,
  maintenant: Date = new Date(),
): DescriptionDocument {
  const m = (v: number) => formatMontant(v, identite.devise);
  return {
    titre: `${TITRE_RELEVE} — ${releve.client}`,
    reference: `du ${releve.du} au ${releve.au}`,
    dateDocument: aujourdhui(maintenant),
    structure: identite,
    entetes: [...COLONNES_RELEVE],
    lignes: [
      [releve.du, "", LIBELLE_OUVERTURE, "", "", m(releve.ouverture)],
      ...releve.mouvements.map((l) => [
        l.date,
        l.piece,
        l.libelle,
        l.debit ? m(l.debit) : "",
        l.credit ? m(l.credit) : "",
        m(l.solde),
      ]),
    ],
    ligneTotaux: [
      "",
      "",
      LIBELLE_SOLDE_DU,
      m(releve.totalDebit),
      m(releve.totalCredit),
      m(releve.soldeDu),
    ],
    alignements: ["left", "left", "left", "right", "right", "right"],
    largeursColonnes: ["12%", "15%", "31%", "14%", "14%", "14%"],
    densiteTableau: "normal",
    signable: true,
    orientation: "portrait",
    typeDocument: "liste",
  };
}

/** "releve-client-1767225600000.pdf". */
export const nomFichierReleve = (maintenantMs: number = Date.now()) =>
  `releve-client-${maintenantMs}.pdf`;
