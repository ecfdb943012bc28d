import { describe, expect, it } from "vitest";
import {
  MODULE_CAISSE,
  MODULE_CAISSE_SUIVI,
  MODULE_FACTURES,
  MODULE_FACTURES_SUIVI,
} from "./definitions";
import {
  ajouterJours,
  delaiPaiement,
  FILTRE_IMPAYEES_ECHUES,
  joursDeRetard,
  lireDelaiSaisi,
  moduleDeLOrganisme,
  retardAffiche,
  sommeImpayesEchus,
} from "./echeances";
import {
  evaluerIndicateurs,
  nouvellesValeurs,
  valeursCalculees,
  valeursDeduites,
  type Valeurs,
} from "./modele";
import { validerFormulaire } from "../espace/formulaire";
import { filtrer } from "../espace/liste";

const le = (j: number, m: number, a: number) => new Date(a, m - 1, j, 10, 30);

describe("due dates", () => {
  it.each([
    ["29/11/2026", 30, "29/12/2026"],
    ["31/01/2027", 30, "02/03/2027"],
    ["31/01/2028", 29, "29/02/2028"],
    ["15/12/2026", 0, "15/12/2026"],
    ["28/02/2027", 365, "28/02/2028"],
    ["31/02/2027", 30, ""],
    ["", 30, ""],
  ])("%s + %i days gives %j", (date, jours, attendu) => {
    expect(ajouterJours(date, jours)).toBe(attendu);
  });

  it.each([
    [{ delaiPaiementJours: 45 }, 45],
    [{ delaiPaiementJours: 0 }, 0],
    [{ delaiPaiementJours: 365 }, 365],
    [{ delaiPaiementJours: 366 }, 30],
    [{ delaiPaiementJours: -1 }, 30],
    [{ delaiPaiementJours: 2.5 }, 30],
    [{ delaiPaiementJours: "45" }, 30],
    [{}, 30],
  ])("the identity %j gives a delay of %i days", (identite, attendu) => {
    expect(delaiPaiement(identite)).toBe(attendu);
  });

  it.each([
    ["30", 30],
    [" 0 ", 0],
    ["365", 365],
    ["366", null],
    ["-5", null],
    ["1,5", null],
    ["", null],
    ["trente", null],
  ])("the typed delay %j reads %j", (texte, attendu) => {
    expect(lireDelaiSaisi(texte)).toBe(attendu);
  });

  it("a new invoice falls due the organisation's delay after emission, until the person picks a date", () => {
    const module = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {
      suiviEcheances: true,
      delaiPaiementJours: 15,
    });
    const neuves = nouvellesValeurs(module, le(4, 1, 2027));
    expect([neuves.date_facture, neuves.date_echeance, neuves.periode]).toEqual([
      "04/01/2027",
      "19/01/2027",
      "",
    ]);
    const decalee = valeursDeduites(module, { ...neuves, date_facture: "20/01/2027" });
    expect(decalee.date_echeance).toBe("04/02/2027");
    const choisie = valeursDeduites(
      module,
      { ...neuves, date_facture: "20/01/2027", date_echeance: "31/03/2027" },
      new Set(["date_echeance"]),
    );
    expect(choisie.date_echeance).toBe("31/03/2027");
  });

  it("an organisation's view has the due-date fields, the plain definitions keep those of before", () => {
    const cles = (champs: readonly { cle: string }[]) => champs.map((c) => c.cle);
    const vue = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { suiviEcheances: true });
    expect(cles(vue.champs)).toContain("date_echeance");
    expect(cles(vue.champs)).toContain("periode");
    expect(cles(vue.champs)).not.toContain("taux_tva");
    expect(cles(MODULE_FACTURES.champs)).not.toContain("date_echeance");
    const soumise = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {
      suiviEcheances: true,
      assujettiTva: true,
      tauxTva: 18,
    });
    expect(cles(soumise.champs)).toEqual(expect.arrayContaining(["taux_tva", "date_echeance"]));
    expect(moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { suiviEcheances: true })).toBe(vue);
    // An organisation that does not follow its invoices sees them as before.
    expect(moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {})).toBe(MODULE_FACTURES);
    expect(moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { delaiPaiementJours: 10 }).champs).toBe(
      MODULE_FACTURES.champs,
    );
    expect(moduleDeLOrganisme(MODULE_CAISSE_SUIVI, {})).toBe(MODULE_CAISSE);
  });
});

const facture = (v: Valeurs): Valeurs => ({
  date_facture: "01/12/2026",
  quantite: 1,
  prix_unitaire: 100000,
  montant_verse: 0,
  ...v,
});

describe("days late", () => {
  it.each([
    ["due yesterday, nothing paid", facture({ date_echeance: "03/01/2027" }), 1],
    ["due today", facture({ date_echeance: "04/01/2027" }), 0],
    ["due tomorrow", facture({ date_echeance: "05/01/2027" }), 0],
    ["due long ago, part paid", facture({ date_echeance: "04/10/2026", montant_verse: 1 }), 92],
    ["due long ago, all paid", facture({ date_echeance: "04/10/2026", montant_verse: 100000 }), 0],
    ["no due date: emission + 30 days", facture({}), 4],
    ["no due date, emission unreadable", facture({ date_facture: "" }), 0],
    [
      "VAT owed after the amount before tax is paid",
      facture({ date_echeance: "01/01/2027", taux_tva: 18, montant_verse: 100000 }),
      3,
    ],
  ])("%s: %i", (_cas, v, jours) => {
    expect(joursDeRetard(v, le(4, 1, 2027), 30)).toBe(jours);
  });

  it("the row text, the filter and the indicator card", () => {
    const module = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {
      suiviEcheances: true,
      delaiPaiementJours: 30,
    });
    const lignes = [
      facture({ id: "a", date_echeance: "24/12/2026", montant_verse: 40000 }),
      facture({ id: "b", date_echeance: "10/01/2027" }),
      facture({ id: "c", date_echeance: "01/12/2026", montant_verse: 100000 }),
      facture({ id: "d", date_facture: "01/11/2026", nom_client: "Banque Atlantique" }),
    ];
    const aujourdhui = le(4, 1, 2027);
    expect(lignes.map((l) => retardAffiche(module, l, aujourdhui))).toEqual([
      "En retard de 11 j",
      null,
      null,
      "En retard de 34 j",
    ]);
    expect(retardAffiche(MODULE_FACTURES, lignes[0]!, aujourdhui)).toBeNull();
    const echues = filtrer(module, lignes, FILTRE_IMPAYEES_ECHUES, "", aujourdhui);
    expect(echues.map((e) => e.id)).toEqual(["a", "d"]);
    expect(filtrer(module, lignes, FILTRE_IMPAYEES_ECHUES, "atlantique", aujourdhui)).toHaveLength(
      1,
    );
    expect(sommeImpayesEchus(lignes, aujourdhui, 30)).toBe(160000);
    const cartes = evaluerIndicateurs(module, lignes, "FCFA", aujourdhui);
    expect(cartes.at(-1)).toMatchObject({ libelle: "Impayés échus", valeur: 160000 });
    expect(evaluerIndicateurs(MODULE_FACTURES, lignes).map((c) => c.libelle)).not.toContain(
      "Impayés échus",
    );
  });
});

describe("the billed period", () => {
  it.each([
    ["01/2027", undefined],
    ["12/2026", undefined],
    ["", undefined],
    ["13/2027", "Le champ « Période facturée » attend un mois au format MM/AAAA (ex. 01/2027)."],
    ["1/2027", "Le champ « Période facturée » attend un mois au format MM/AAAA (ex. 01/2027)."],
    ["janvier", "Le champ « Période facturée » attend un mois au format MM/AAAA (ex. 01/2027)."],
  ])("%j: %j", (periode, attendu) => {
    const module = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { suiviEcheances: true });
    const valeurs = valeursCalculees(module, {
      ...nouvellesValeurs(module, le(4, 1, 2027)),
      code_contrat: "CON-2026-0001",
      nom_client: "Banque",
      quantite: 1,
      prix_unitaire: 1000,
      montant_verse: 0,
      periode,
    });
    expect(validerFormulaire(module, valeurs).periode).toBe(attendu);
  });
});
