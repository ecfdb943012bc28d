import { describe, expect, it } from "vitest";
import { MODULE_FACTURES, MODULE_FACTURES_COMPLET, MODULES, MODULES_COMPLETS } from "./definitions";
import {
  erreurNombre,
  formatTaux,
  lireTauxSaisi,
  nouvellesValeurs,
  valeursCalculees,
  valeursDeduites,
} from "./modele";
import { avecTvaCalculee, montantTva, moduleSelonTva, NON_ASSUJETTI, regimeTva } from "./tva";

const CI = { assujetti: true, taux: 18 };

describe("VAT of an amount, to the unit, halves upward", () => {
  it.each([
    [1_000_000, 18, 180_000],
    [1_000_000, 19.25, 192_500],
    [1_000_000, 18.9, 189_000],
    [1000, 19.25, 193], // 192.5
    [1002, 19.25, 193], // 192.885
    [1, 19.25, 0], // 0.1925
    [2, 18.9, 0], // 0.378
    [3, 18.9, 1], // 0.567
    [10, 18.5, 2], // 1.85
    [50, 19, 10], // 9.5
    [1234567, 18.9, 233333], // 233333.163
    [275_000, 19.25, 52_938], // 52937.5
    [380_000, 16, 60_800],
    [999_999_999_999, 19.25, 192_500_000_000], // 192499999999.8075
    [0, 18, 0],
    [500_000, 0, 0],
    [7, 15, 1], // 1.05
    [10, 15, 2], // 1.5
  ])("%d at %d %% gives %d", (ht, taux, tva) => {
    expect(montantTva(ht, taux)).toBe(tva);
  });
});

describe("an invoice's amounts", () => {
  const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, CI);
  it.each([
    // quantite, prix, taux, verse → HT, TVA, TTC, reste, state
    [1, 1_000_000, 18, 0, 1_000_000, 180_000, 1_180_000, 1_180_000, "Facturée / En attente"],
    [1, 1_000_000, 18, 1_000_000, 1_000_000, 180_000, 1_180_000, 180_000, "Acompte reçu"],
    [1, 1_000_000, 18, 1_180_000, 1_000_000, 180_000, 1_180_000, 0, "Payée"],
    [2, 275_000, 19.25, 700_000, 550_000, 105_875, 655_875, 0, "Payée"],
    [3, 1000, 18.9, 100, 3000, 567, 3567, 3467, "Acompte reçu"],
    [1, 1000, 19.25, "", 1000, 193, 1193, 1193, "Facturée / En attente"],
    [1, 220_000, "", 100_000, 220_000, 0, 220_000, 120_000, "Acompte reçu"],
    [-2, 1000, 18, 0, 0, 0, 0, 0, "Facturée / En attente"],
  ])(
    "%d × %d at %s %%, %s received",
    (quantite, prix_unitaire, taux_tva, montant_verse, ht, tva, ttc, reste, etat) => {
      const v = valeursDeduites(
        vue,
        valeursCalculees(vue, { quantite, prix_unitaire, taux_tva, montant_verse }),
      );
      expect(v).toMatchObject({
        montant_total: ht,
        montant_tva: tva,
        montant_ttc: ttc,
        reste_a_payer: reste,
        statut: etat,
      });
    },
  );

  it("reads a rate still being typed as the form reads it", () => {
    const v = valeursCalculees(vue, { quantite: 1, prix_unitaire: 1000, taux_tva: "19,25" });
    expect(v.montant_tva).toBe(193);
    expect(
      valeursCalculees(vue, { quantite: 1, prix_unitaire: 1000, taux_tva: "19,255" }),
    ).toMatchObject({ montant_tva: 0, montant_ttc: 1000 });
  });

  it("keeps the rate stored on an invoice whatever the organisation's rate becomes", () => {
    const nouvelle = nouvellesValeurs(vue, new Date(2026, 10, 29), []);
    expect(nouvelle.taux_tva).toBe(18);
    const facture = valeursCalculees(vue, { ...nouvelle, quantite: 1, prix_unitaire: 1_000_000 });
    for (const regime of [
      { assujetti: true, taux: 19.25 },
      { assujetti: true, taux: 0 },
      NON_ASSUJETTI,
    ]) {
      const autre = moduleSelonTva(MODULE_FACTURES_COMPLET, regime);
      expect(nouvellesValeurs(autre, new Date(2026, 10, 29), []).taux_tva).toBe(
        regime.assujetti ? regime.taux : undefined,
      );
      expect(valeursCalculees(autre, facture)).toMatchObject({
        taux_tva: 18,
        reste_a_payer: 1_180_000,
      });
    }
  });

  it("reads an invoice stored without a rate as rate 0, its figures unchanged", () => {
    const ancienne = { quantite: 1, prix_unitaire: 275_000, montant_verse: 150_000 };
    expect(valeursCalculees(vue, ancienne)).toMatchObject({
      montant_total: 275_000,
      montant_tva: 0,
      montant_ttc: 275_000,
      reste_a_payer: 125_000,
    });
  });
});

describe("who sees the VAT fields", () => {
  const nouveaux = [
    "taux_tva",
    "montant_tva",
    "montant_ttc",
    "identifiant_fiscal_client",
    "reference_certification",
  ];
  it("an organisation not subject sees the invoice fields and columns of before", () => {
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, NON_ASSUJETTI);
    expect(vue).toBe(MODULE_FACTURES);
    expect(MODULES[3]).toBe(MODULE_FACTURES);
    expect(vue.champs.map((c) => c.cle)).toEqual([
      "numero_facture",
      "date_facture",
      "code_contrat",
      "nom_client",
      "quantite",
      "prix_unitaire",
      "montant_total",
      "montant_verse",
      "reste_a_payer",
      "mode_paiement",
      "statut",
      "observations",
    ]);
    expect(vue.colonnes).toEqual(MODULE_FACTURES_COMPLET.colonnes);
    expect(Object.keys(nouvellesValeurs(vue, new Date(2026, 10, 29), []))).not.toContain(
      "taux_tva",
    );
  });
  it("a subject organisation sees them all, with the VAT list columns", () => {
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, CI);
    expect(vue.champs.map((c) => c.cle)).toEqual(expect.arrayContaining(nouveaux));
    expect(vue.colonnes).toEqual([
      "numero_facture",
      "date_facture",
      "nom_client",
      "montant_total",
      "montant_tva",
      "montant_ttc",
    ]);
    expect(moduleSelonTva(MODULE_FACTURES_COMPLET, CI)).toBe(vue);
  });
  it("modules without VAT fields are the same for everyone", () => {
    for (const m of MODULES_COMPLETS.filter((m) => m.id !== "module4")) {
      expect(moduleSelonTva(m, CI)).toBe(m);
    }
  });
  it.each([
    [
      { assujettiTva: true, tauxTva: 19.25 },
      { assujetti: true, taux: 19.25 },
    ],
    [{ assujettiTva: false, tauxTva: 18 }, NON_ASSUJETTI],
    [{ tauxTva: 18 }, NON_ASSUJETTI],
    [
      { assujettiTva: true, tauxTva: 140 },
      { assujetti: true, taux: 0 },
    ],
    [
      { assujettiTva: true, tauxTva: "x" },
      { assujetti: true, taux: 0 },
    ],
  ])("identity %o is the regime %o", (identite, regime) => {
    expect(regimeTva(identite)).toEqual(regime);
  });
});

describe("the rate field type", () => {
  it.each([
    ["19,25", 19.25],
    ["19.25", 19.25],
    [" 18 ", 18],
    ["0", 0],
    ["100", 100],
    ["18,9", 18.9],
    ["", ""],
  ])("%j reads as %j", (texte, valeur) => {
    expect(lireTauxSaisi(texte, "Taux TVA (%)")).toEqual({ valeur });
  });
  it.each(["19,255", "100,01", "-1", "18 %", "dix", "1,2,3", ","])("%j is refused", (texte) => {
    const lu = lireTauxSaisi(texte, "Taux TVA (%)");
    expect(lu).toEqual({
      erreur: `Le champ « Taux TVA (%) » attend un taux de 0 à 100, avec deux décimales au plus (« ${texte.trim()} » refusé).`,
    });
  });
  it("shows a rate the French way", () => {
    expect([19.25, 18, 18.9, 0, "", "abc"].map(formatTaux)).toEqual([
      "19,25",
      "18",
      "18,9",
      "0",
      "",
      "abc",
    ]);
  });
  it("whole-number and amount fields still refuse 1,5, a rate field takes it", () => {
    expect(erreurNombre({ libelle: "Mois", type: "entier" }, "1,5")).toMatch(/nombre entier/);
    expect(erreurNombre({ libelle: "Tarif", type: "montant" }, "1,5")).toMatch(/nombre entier/);
    expect(erreurNombre({ libelle: "Taux TVA (%)", type: "taux" }, "1,5")).toBeNull();
    expect(erreurNombre({ libelle: "Taux TVA (%)", type: "taux" }, 140)).toMatch(/de 0 à 100/);
  });
});

describe("an invoice stored without its VAT figures, shown to a subject organisation", () => {
  const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, CI);
  it("reads as rate 0: amount with tax the amount itself, stored values kept", () => {
    const ancienne = { id: "x", quantite: 1, prix_unitaire: 275_000, montant_total: 275_000 };
    expect(avecTvaCalculee(vue, ancienne)).toEqual({
      ...ancienne,
      montant_tva: 0,
      montant_ttc: 275_000,
    });
    const stockee = { ...ancienne, taux_tva: 18, montant_tva: 1, montant_ttc: 2 };
    expect(avecTvaCalculee(vue, stockee)).toBe(stockee);
    expect(avecTvaCalculee(MODULE_FACTURES, ancienne)).toBe(ancienne);
  });
});
