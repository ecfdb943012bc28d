import { describe, expect, it } from "vitest";
import { apresRelance, texteRelance } from "./relances";

const NBSP = "\u00a0";

describe("the reminder", () => {
  it.each([
    [
      "its own due date",
      { date_echeance: "03/12/2026", montant_verse: 80000 },
      0,
      `Bonjour, sauf erreur de notre part, la facture FAC-2026-0001 du 02/11/2026 d'un montant de 380${NBSP}000 FCFA reste due : 300${NBSP}000 FCFA à ce jour (échéance du 03/12/2026). Merci de bien vouloir procéder à son règlement. Éclat Pro`,
    ],
    [
      "no due date: emission + the delay, under VAT the amount with tax",
      { taux_tva: 18 },
      30,
      `Bonjour, sauf erreur de notre part, la facture FAC-2026-0001 du 02/11/2026 d'un montant de 448${NBSP}400 FCFA reste due : 448${NBSP}400 FCFA à ce jour (échéance du 02/12/2026). Merci de bien vouloir procéder à son règlement. Éclat Pro`,
    ],
  ])("%s", (_cas, autres, delai, attendu) => {
    const facture = {
      numero_facture: "FAC-2026-0001",
      date_facture: "02/11/2026",
      quantite: 1,
      prix_unitaire: 380000,
      montant_verse: 0,
      ...autres,
    };
    expect(texteRelance(facture, "Éclat Pro", "FCFA", delai)).toBe(attendu);
  });

  it.each([
    [{}, 1],
    [{ nombre_relances: 2 }, 3],
    [{ nombre_relances: "" }, 1],
    [{ nombre_relances: -4 }, 1],
  ])("after %j: reminder n° %i", (facture, n) => {
    expect(apresRelance(facture, new Date(2027, 0, 4, 9))).toEqual({
      statut: "Relance échéance",
      nombre_relances: n,
      date_derniere_relance: "04/01/2027",
    });
  });
});
