import { describe, expect, it } from "vitest";
import { balanceAgee, cleClient, tranche } from "./balanceAgee";

describe("aged balance", () => {
  it.each([
    [-5, 0],
    [0, 0],
    [1, 1],
    [30, 1],
    [31, 2],
    [60, 2],
    [61, 3],
    [90, 3],
    [91, 4],
    [400, 4],
  ])("%i days late: bucket %i", (jours, attendu) => {
    expect(tranche(jours)).toBe(attendu);
  });

  it.each([
    ["  Banque  Atlantique ", "banque atlantique"],
    ["BANQUE ATLANTIQUE", "banque atlantique"],
    ["Société Générale", "societe generale"],
    ["Societe generale", "societe generale"],
  ])("%j groups as %j", (nom, cle) => {
    expect(cleClient(nom)).toBe(cle);
  });

  it("one row per client, what is left in its bucket, totals; paid and example invoices left out", () => {
    const f = (nom: string, echeance: string, prix: number, verse = 0, autres = {}) => ({
      nom_client: nom,
      date_facture: "01/01/2026",
      date_echeance: echeance,
      quantite: 1,
      prix_unitaire: prix,
      montant_verse: verse,
      ...autres,
    });
    const b = balanceAgee(
      [
        f("Banque Atlantique", "10/01/2027", 100000),
        f(" banque atlantique", "20/12/2026", 50000, 10000),
        f("BANQUE ATLANTIQUE", "01/09/2026", 30000),
        f("Société Étoile", "05/11/2026", 200000),
        f("Societe etoile", "15/10/2026", 70000),
        f("Société Étoile", "01/01/2026", 90000, 90000),
        f("Exemple", "01/01/2026", 5000, 0, { est_exemple: true }),
        f("Hôtel Ivoire", "01/12/2026", 100000, 0, { taux_tva: 18 }),
      ],
      new Date(2027, 0, 4, 12),
      30,
    );
    expect(b.lignes.map((l) => [l.client, ...l.tranches, l.total])).toEqual([
      ["Banque Atlantique", 100000, 40000, 0, 0, 30000, 170000],
      ["Hôtel Ivoire", 0, 0, 118000, 0, 0, 118000],
      ["Société Étoile", 0, 0, 200000, 70000, 0, 270000],
    ]);
    expect([...b.totaux.tranches, b.totaux.total]).toEqual([
      100000, 40000, 318000, 70000, 30000, 558000,
    ]);
  });
});
