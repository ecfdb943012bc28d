import { describe, expect, it } from "vitest";
import {
  chiffresTableau,
  dernierJourDuMois,
  echeanceDe,
  jourDe,
  reglesTableau,
  TABLES_VIDES,
  texteDuJour,
  trancheDe,
  type TablesTableau,
} from "./tableauDeBord";

const HT = { assujetti: false, delaiPaiementJours: 30 };
const TVA = { assujetti: true, delaiPaiementJours: 30 };

const facture = (date: string, quantite: number, prix: number, verse = 0, extra = {}) => ({
  numero_facture: `FAC-${date}-${prix}`,
  date_facture: date,
  nom_client: "Client",
  quantite,
  prix_unitaire: prix,
  montant_verse: verse,
  statut: "Facturée / En attente",
  ...extra,
});
const caisse = (date: string, type: string, entree: number, sortie = 0, extra = {}) => ({
  date_operation: date,
  type_operation: type,
  mode_paiement: "Espèces",
  montant_entree: entree,
  montant_sortie: sortie,
  statut: "Validé",
  ...extra,
});
const avec = (t: Partial<TablesTableau>): TablesTableau => ({ ...TABLES_VIDES, ...t });
const ENC = "Encaissement contrat client";

describe("days", () => {
  it.each([
    ["01/01/2027", "01/01/2027"],
    ["29/02/2028", "29/02/2028"],
    ["29/02/2027", null],
    ["31/04/2026", null],
    ["2026-11-29", null],
    ["", null],
  ])("%s reads back as %s", (t, attendu) => {
    const j = jourDe(t);
    expect(j === null ? null : texteDuJour(j)).toBe(attendu);
  });

  it.each([
    ["2026-02", "28/02/2026"],
    ["2028-02", "29/02/2028"],
    ["2026-12", "31/12/2026"],
  ])("last day of %s is %s", (m, j) => expect(dernierJourDuMois(m)).toBe(j));
});

describe("billed and collected per month", () => {
  it("covers the twelve months up to the reference month, across the year's turn", () => {
    const c = chiffresTableau(TABLES_VIDES, HT, "15/01/2027");
    expect(c.factureEncaisse.map((m) => m.mois)).toEqual([
      "2026-02",
      "2026-03",
      "2026-04",
      "2026-05",
      "2026-06",
      "2026-07",
      "2026-08",
      "2026-09",
      "2026-10",
      "2026-11",
      "2026-12",
      "2027-01",
    ]);
    expect(c.factureEncaisse[11]!.libelle).toBe("janv. 2027");
  });

  it.each([
    // [invoice date, month it counts in (null: outside the twelve months)]
    ["31/12/2026", "2026-12"],
    ["01/01/2027", "2027-01"],
    ["15/01/2027", "2027-01"],
    ["16/01/2027", null], // after the reference day
    ["01/02/2026", "2026-02"],
    ["31/01/2026", null], // thirteen months back
  ])("an invoice of %s counts in %s", (date, mois) => {
    const c = chiffresTableau(avec({ factures: [facture(date, 2, 1000)] }), HT, "15/01/2027");
    const trouves = c.factureEncaisse.filter((m) => m.facture > 0).map((m) => m.mois);
    expect(trouves).toEqual(mois ? [mois] : []);
    if (mois) expect(c.factureEncaisse.find((m) => m.mois === mois)!.facture).toBe(2000);
  });

  it.each([
    [HT, 100_000],
    [TVA, 118_000],
  ])("billed is TTC only under VAT (%o)", (regles, attendu) => {
    const c = chiffresTableau(
      avec({ factures: [facture("10/01/2027", 1, 100_000, 0, { taux_tva: 18 })] }),
      regles,
      "20/01/2027",
    );
    expect(c.factureEncaisse[11]!.facture).toBe(attendu);
    expect(c.impayes[0]!.montant).toBe(attendu);
  });

  it("collects client payments only, with or without an invoice, and leaves cancelled out", () => {
    const c = chiffresTableau(
      avec({
        caisse: [
          caisse("02/01/2027", ENC, 50_000), // no invoice at all
          caisse("31/12/2026", ENC, 7_000, 0, { statut: "En attente" }),
          caisse("03/01/2027", "Salaires & Primes nuit équipes", 0, 20_000),
          caisse("04/01/2027", ENC, 900, 0, { statut: "Annulée" }),
        ],
      }),
      HT,
      "20/01/2027",
    );
    expect(c.factureEncaisse[11]).toMatchObject({ facture: 0, encaisse: 50_000 });
    expect(c.factureEncaisse[10]).toMatchObject({ mois: "2026-12", encaisse: 7_000 });
    expect(c.encaisseDuMois).toBe(50_000);
    // treasury counts only "Validé": 50 000 in, 20 000 out
    expect(c.tresorerie).toEqual([
      { mode: "Espèces", entrees: 50_000, sorties: 20_000, solde: 30_000 },
    ]);
  });
});

describe("what is owed by age", () => {
  it.each([
    [0, 0],
    [-5, 0],
    [1, 1],
    [30, 1],
    [31, 2],
    [60, 2],
    [61, 3],
    [90, 3],
    [91, 4],
  ])("%i days late is band %i", (j, t) => expect(trancheDe(j)).toBe(t));

  it.each([
    // [invoice extra, identity delay, due date]
    [{}, undefined, "31/01/2027"],
    [{}, 45, "15/02/2027"],
    [{ date_echeance: "10/01/2027" }, 45, "10/01/2027"],
    [{ date_echeance: "" }, undefined, "31/01/2027"],
  ])("due date of %o with delay %s is %s", (extra, delai, attendu) => {
    const regles = reglesTableau({ delaiPaiementJours: delai });
    expect(texteDuJour(echeanceDe({ date_facture: "01/01/2027", ...extra }, regles)!)).toBe(
      attendu,
    );
  });

  it("puts each rest in its band and lists the late ones, oldest first", () => {
    const c = chiffresTableau(
      avec({
        factures: [
          facture("10/03/2027", 1, 1000, 400), // not due: 600
          facture("01/02/2027", 1, 2000), // due 03/03, 7 days late
          facture("01/10/2026", 1, 5000, 1000), // due 31/10, 130 days late: 4000
          facture("01/10/2026", 1, 3000, 3000), // paid
          facture("01/11/2026", 1, 9000, 0, { statut: "Annulée" }),
        ],
      }),
      HT,
      "10/03/2027",
    );
    expect(c.impayes.map((t) => [t.tranche, t.montant, t.nombre])).toEqual([
      ["Non échu", 600, 1],
      ["1–30 j", 2000, 1],
      ["31–60 j", 0, 0],
      ["61–90 j", 0, 0],
      ["> 90 j", 4000, 1],
    ]);
    expect(c.retards.map((r) => [r.echeance, r.joursRetard, r.reste])).toEqual([
      ["31/10/2026", 130, 4000],
      ["03/03/2027", 7, 2000],
    ]);
    expect(c.facturesDuMois.map((f) => f.reste)).toEqual([600]);
  });

  it("leaves the report's lists out when asked, every other figure the same", () => {
    const t = avec({ factures: [facture("01/10/2026", 1, 5000), facture("09/03/2027", 1, 700)] });
    const avecListes = chiffresTableau(t, HT, "10/03/2027");
    const sans = chiffresTableau(t, HT, "10/03/2027", false);
    expect([avecListes.retards.length, avecListes.facturesDuMois.length]).toEqual([1, 1]);
    expect({ ...sans, retards: [], facturesDuMois: [] }).toEqual({
      ...avecListes,
      retards: [],
      facturesDuMois: [],
    });
  });
});

describe("margins of active contracts", () => {
  const contrat = (i: number, marge: number, statut = "Contrat actif") => ({
    code_contrat: `CON-${String(i).padStart(2, "0")}`,
    site_client: `Site ${i}`,
    cout_revient: 100_000,
    prix_unitaire: 100_000 + marge,
    statut,
  });

  it("keeps negative margins and leaves inactive contracts out", () => {
    const c = chiffresTableau(
      avec({ contrats: [contrat(1, -25_000), contrat(2, 40_000), contrat(3, 90_000, "Suspendu")] }),
      HT,
      "10/03/2027",
    );
    expect(c.marges.map((m) => [m.code, m.marge])).toEqual([
      ["CON-02", 40_000],
      ["CON-01", -25_000],
    ]);
  });

  it("shows the ten best and the five worst of many", () => {
    const contrats = Array.from({ length: 30 }, (_, i) => contrat(i, (i - 10) * 1000));
    const c = chiffresTableau(avec({ contrats }), HT, "10/03/2027");
    expect(c.contratsActifs).toBe(30);
    expect(c.marges.map((m) => m.marge / 1000)).toEqual([
      19, 18, 17, 16, 15, 14, 13, 12, 11, 10, -6, -7, -8, -9, -10,
    ]);
  });
});

describe("conformity and stock", () => {
  it("counts only controlled passages, per month", () => {
    const p = (date: string, statut: string) => ({ date_intervention: date, statut });
    const c = chiffresTableau(
      avec({
        interventions: [
          p("01/03/2027", "Contrôlée & Conforme"),
          p("02/03/2027", "Contrôlée & Conforme"),
          p("03/03/2027", "Reprise demandée"),
          p("04/03/2027", "Planifiée"),
          p("28/02/2027", "Reprise demandée"),
        ],
      }),
      HT,
      "31/03/2027",
    );
    expect(c.conformite[11]).toMatchObject({ controles: 3, conformes: 2, part: 66.7 });
    expect(c.conformite[10]).toMatchObject({ controles: 1, conformes: 0, part: 0 });
    expect(c.conformite[9]!.part).toBeNull();
  });

  it("lists items at or under their threshold, the shortest first", () => {
    const s = (code: string, q: number, seuil: number, statut = "Disponible") => ({
      code_stock: code,
      designation: code,
      quantite_stock: q,
      seuil_alerte: seuil,
      statut,
    });
    const c = chiffresTableau(
      avec({
        stocks: [s("A", 6, 6), s("B", 22, 10), s("C", 1, 8), s("D", 40, 10, "Stock bas")],
      }),
      HT,
      "31/03/2027",
    );
    expect(c.stock.nombre).toBe(3);
    expect(c.stock.premiers.map((a) => a.code)).toEqual(["C", "A", "D"]);
  });
});

describe("empty data", () => {
  it("gives zero everywhere and nothing to list", () => {
    const c = chiffresTableau(TABLES_VIDES, TVA, "28/02/2027");
    expect(c.factureEncaisse.every((m) => m.facture === 0 && m.encaisse === 0)).toBe(true);
    expect(c.impayes.every((t) => t.nombre === 0 && t.montant === 0)).toBe(true);
    expect([c.marges, c.tresorerie, c.retards, c.facturesDuMois]).toEqual([[], [], [], []]);
    expect(c.stock).toEqual({ nombre: 0, premiers: [] });
    expect(c.conformite.every((m) => m.part === null)).toBe(true);
  });

  it("refuses a reference day that is no date", () => {
    expect(() => chiffresTableau(TABLES_VIDES, HT, "31/02/2027")).toThrow();
  });
});
