import { describe, expect, it } from "vitest";
import {
  MODULES,
  MODULE_CONTRATS,
  MODULE_FACTURES,
  MODULE_STOCKS,
  moduleParTable,
} from "./definitions";
import { evaluerIndicateurs, nouvellesValeurs, valeursCalculees } from "./modele";

const NBSP = "\u00a0";
const exemplesCalcules = (i: number) =>
  MODULES[i]!.exemples.map((e) => valeursCalculees(MODULES[i]!, e));

describe("the module list", () => {
  it("holds the five modules in menu order with their tables", () => {
    expect(MODULES.map((m) => [m.id, m.table, m.icone])).toEqual([
      ["module1", "contrats_nettoyage", "inventaire"],
      ["module2", "interventions_nettoyage", "document"],
      ["module3", "stocks_nettoyage", "document"],
      ["module4", "factures_nettoyage", "paiement"],
      ["module5", "caisse_nettoyage", "banque"],
    ]);
    expect(moduleParTable("factures_nettoyage")).toBe(MODULE_FACTURES);
  });
  it.each(MODULES.map((m) => [m.id, m] as const))("%s is consistent", (_id, m) => {
    const cles = m.champs.map((c) => c.cle);
    expect(new Set(cles).size).toBe(cles.length);
    expect(cles.at(-1)).toBe("observations");
    expect(m.colonnes).toHaveLength(6);
    for (const col of m.colonnes) expect(cles).toContain(col);
    expect(cles).toContain(m.triDefaut.colonne);
    expect(m.champs.filter((c) => c.type === "statut")).toHaveLength(1);
    expect(m.documents).toHaveLength(1);
    expect(m.documents[0]).toMatchObject({ format: "A4", signable: true });
    expect(m.exemples).toHaveLength(3);
    for (const e of m.exemples) {
      for (const cle of Object.keys(e)) expect(cles).toContain(cle);
      for (const c of m.champs.filter((x) => x.type === "calcule"))
        expect(e).not.toHaveProperty(c.cle);
    }
  });
  it("time ranges in options use en dashes", () => {
    const options = MODULES.flatMap((m) => m.champs.flatMap((c) => c.options ?? []));
    const plages = options.filter((o) => /\d+h/.test(o));
    expect(plages.length).toBeGreaterThan(0);
    for (const o of plages) expect(o).toMatch(/\d+h\u2013\d+h/);
  });
});

describe("indicators on the example records", () => {
  it.each([
    [0, [`490${NBSP}000 FCFA`, "3", "3"]],
    [1, ["2", "3"]],
    [2, [`640${NBSP}000 FCFA`, "1", "2", "3"]],
    [3, [`875${NBSP}000 FCFA`, `125${NBSP}000 FCFA`, "2", "3"]],
    [4, [`600${NBSP}000 FCFA`, "3", "3"]],
  ])("module%# reads %j", (i, attendu) => {
    const evalues = evaluerIndicateurs(MODULES[i]!, exemplesCalcules(i), "FCFA");
    expect(evalues.map((e) => e.texte)).toEqual(attendu);
  });
  it("computed example values", () => {
    expect(exemplesCalcules(2).map((e) => e.valeur_stock)).toEqual([143000, 72000, 425000]);
    expect(exemplesCalcules(3).map((e) => [e.montant_total, e.reste_a_payer])).toEqual([
      [380000, 0],
      [275000, 125000],
      [220000, 0],
    ]);
    expect(exemplesCalcules(0).map((e) => e.marge_unitaire)).toEqual([165000, 120000, 100000]);
  });
  it("an invoice paid beyond its total owes nothing, never a negative amount", () => {
    const v = valeursCalculees(MODULE_FACTURES, {
      quantite: 2,
      prix_unitaire: 275000,
      montant_verse: 600000,
    });
    expect([v.montant_total, v.reste_a_payer]).toEqual([550000, 0]);
    const negatif = valeursCalculees(MODULE_FACTURES, { quantite: -2, prix_unitaire: 1000 });
    expect([negatif.montant_total, negatif.reste_a_payer]).toEqual([0, 0]);
  });
  it("an article at its threshold is in alert", () => {
    const article = { quantite_stock: 6, seuil_alerte: 6, statut: "Disponible" };
    const [, alerte] = evaluerIndicateurs(MODULE_STOCKS, [article]);
    expect(alerte!.valeur).toBe(1);
    const [, aucune] = evaluerIndicateurs(MODULE_STOCKS, [{ ...article, quantite_stock: 7 }]);
    expect(aucune!.valeur).toBe(0);
  });
  it("a cancelled contract leaves the cost sum but still counts", () => {
    const contrats = [
      ...exemplesCalcules(0),
      { code_contrat: "X", cout_revient: 50000, statut: "Annulée" },
      { code_contrat: "Y", cout_revient: "", statut: "Suspendu" },
    ];
    const [cout, actifs, total] = evaluerIndicateurs(MODULE_CONTRATS, contrats);
    expect([cout!.valeur, actifs!.valeur, total!.valeur]).toEqual([490000, 3, 5]);
  });
});

describe("automatic values", () => {
  const quand = new Date(2027, 0, 5, 23, 30);
  it.each([
    ["module2", "date_intervention"],
    ["module3", "date_maj"],
    ["module4", "date_facture"],
    ["module5", "date_operation"],
  ])("%s.%s is today's date by default", (id, cle) => {
    const module = MODULES.find((m) => m.id === id)!;
    const date = module.champs.find((c) => c.cle === cle)!;
    expect(date.type).toBe("date");
    expect(date.auto?.(quand)).toBe("05/01/2027");
    expect(nouvellesValeurs(module, quand)[cle]).toBe("05/01/2027");
  });
  it("every date field of the five modules has one", () => {
    const sans = MODULES.flatMap((m) =>
      m.champs.filter((c) => c.type === "date" && !c.auto).map((c) => `${m.id}.${c.cle}`),
    );
    expect(sans).toEqual([]);
  });
});
