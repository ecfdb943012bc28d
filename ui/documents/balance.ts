// The aged balance as an A4 landscape document: one row per client, the five
// buckets and what is owed, with a totals row.

import {
  cellulesBalance,
  COLONNES_BALANCE,
  TITRE_BALANCE,
  type BalanceAgee,
} from "../modele/balanceAgee";
import { aujourdhui } from "../modele/dates";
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
