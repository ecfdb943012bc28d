import { describe, expect, it } from "vitest";
import { releveClient } from "./releve";

const facture = (
  numero: string,
  nom: string,
  date: string,
  prix: number,
  verse = 0,
  autres = {},
) => ({
  numero_facture: numero,
  nom_client: nom,
  date_facture: date,
  quantite: 1,
  prix_unitaire: prix,
  montant_verse: verse,
  ...autres,
});
const paiement = (numero: string, date: string, montant: number, piece: string) => ({
  numero_piece: numero,
  date_operation: date,
  montant_entree: montant,
  piece_liee: piece,
  libelle_operation: `Règlement facture ${piece} — Banque`,
});

const FACTURES = [
  facture("FAC-1", "Banque Atlantique", "05/10/2026", 300000, 300000),
  facture("FAC-2", "banque  atlantique", "05/11/2026", 300000, 120000),
  facture("FAC-3", "Banque Atlantique", "05/12/2026", 300000, 0, {
    taux_tva: 18,
    periode: "12/2026",
  }),
  facture("FAC-9", "Autre client", "05/11/2026", 999000),
  facture("FAC-X", "Banque Atlantique", "05/11/2026", 5000, 0, { est_exemple: true }),
];
const CAISSE = [
  paiement("CAI-1", "20/10/2026", 300000, "FAC-1"),
  paiement("CAI-2", "15/11/2026", 100000, "FAC-2"),
  paiement("CAI-3", "15/11/2026", 999000, "FAC-9"),
];

describe("client statement", () => {
  it.each([
    [
      "the whole history: nothing brought forward",
      "01/01/2026",
      "31/12/2026",
      0,
      [
        ["05/10/2026", 300000, 0, 300000],
        ["20/10/2026", 0, 300000, 0],
        ["05/11/2026", 300000, 0, 300000],
        // 120 000 received on the invoice, 100 000 of it through the cash book
        ["05/11/2026", 0, 20000, 280000],
        ["15/11/2026", 0, 100000, 180000],
        ["05/12/2026", 354000, 0, 534000],
      ],
      534000,
    ],
    [
      "from November: October brought forward",
      "01/11/2026",
      "30/11/2026",
      0,
      [
        ["05/11/2026", 300000, 0, 300000],
        ["05/11/2026", 0, 20000, 280000],
        ["15/11/2026", 0, 100000, 180000],
      ],
      180000,
    ],
    [
      "December only: what November left",
      "01/12/2026",
      "31/12/2026",
      180000,
      [["05/12/2026", 354000, 0, 534000]],
      534000,
    ],
  ])("%s", (_cas, du, au, ouverture, lignes, soldeDu) => {
    const r = releveClient(" BANQUE ATLANTIQUE ", FACTURES, CAISSE, du, au);
    expect(r.client).toBe("Banque Atlantique");
    expect(r.ouverture).toBe(ouverture);
    expect(r.mouvements.map((m) => [m.date, m.debit, m.credit, m.solde])).toEqual(lignes);
    expect(r.soldeDu).toBe(soldeDu);
  });
});
