import { describe, expect, it } from "vitest";
import { MODULES, MODULE_CONTRATS, MODULE_FACTURES, MODULE_INTERVENTIONS } from "./definitions";
import { LONGUEUR_MAX_NOTE, LONGUEUR_MAX_TEXTE, erreurValeurs, valeursLisibles } from "./valeurs";

const contrat = MODULE_CONTRATS.exemples[0]!;

describe("a record's values against its module", () => {
  it.each(MODULES.map((m) => [m.table, m] as const))("accepts the examples of %s", (_t, m) => {
    for (const e of m.exemples)
      expect(erreurValeurs(m, { id: "x", version_enregistrement: 3, ...e })).toBe(null);
  });

  it.each([
    [
      "an object in an option",
      { statut: { toString: "x" } },
      "« État contrat » : un texte attendu",
    ],
    [
      "an option not offered",
      { statut: "Inventé" },
      "« État contrat » : elle n'est pas dans la liste",
    ],
    ["text that is no number", { surface_m2: "beaucoup" }, "Surface (m²)"],
    ["a yes/no in a number", { surface_m2: true }, "« Surface (m²) » : un nombre attendu"],
    ["a list in an amount", { prix_unitaire: [1] }, "un nombre attendu"],
    ["infinity in an amount", { prix_unitaire: Infinity }, "un nombre attendu"],
    ["an amount past the ceiling", { prix_unitaire: 1e15 }, "Forfait mensuel HT"],
    [
      "a number in a text",
      { site_client: 12 },
      "« Site client (Banque / Bureau / Commerce) » : un texte",
    ],
    [
      "a long one-line text",
      { site_client: "a".repeat(LONGUEUR_MAX_TEXTE + 1) },
      "500 caractères au plus",
    ],
    ["a long note", { observations: "a".repeat(LONGUEUR_MAX_NOTE + 1) }, "5000 caractères au plus"],
    [
      "an object no field defines",
      { autre: { a: 1 } },
      "« autre » : un texte ou un nombre attendu",
    ],
    ["a long text no field defines", { autre: "a".repeat(256 * 1024) }, "5000 caractères au plus"],
  ])("refuses %s", (_cas, champs, message) => {
    expect(erreurValeurs(MODULE_CONTRATS, { ...contrat, ...champs })).toContain(message);
  });

  it.each([
    ["an unreal date", { date_intervention: "31/02/2026" }],
    ["a date in another form", { date_intervention: "2026-02-01" }],
    ["a date as a number", { date_intervention: 20260201 }],
  ])("refuses %s", (_cas, champs) => {
    expect(erreurValeurs(MODULE_INTERVENTIONS, champs)).toMatch(/^«|Valeur refusée/);
  });

  it.each([
    ["a rate as a number", { taux_tva: 19.25 }, null],
    ["a rate as typed, with a comma", { taux_tva: "18,9" }, null],
    ["a rate past 100", { taux_tva: 101 }, "Taux TVA (%)"],
    ["a rate as a list", { taux_tva: [18] }, "un nombre attendu"],
    ["a control mark in its range", { note_controle: 5 }, null],
  ])("reads %s", (_cas, champs, message) => {
    const module = "note_controle" in champs ? MODULE_INTERVENTIONS : MODULE_FACTURES;
    const erreur = erreurValeurs(module, champs);
    if (message === null) expect(erreur).toBe(null);
    else expect(erreur).toContain(message);
  });

  it("refuses a control mark outside 1 to 5", () => {
    expect(erreurValeurs(MODULE_INTERVENTIONS, { note_controle: 6 })).toContain(
      "Note contrôle (sur 5)",
    );
  });

  it("takes empty values, the longest texts and numbers in their range", () => {
    const bornes = {
      site_client: "a".repeat(LONGUEUR_MAX_TEXTE),
      observations: "b".repeat(LONGUEUR_MAX_NOTE),
      surface_m2: "",
      cout_revient: "150 000",
      prix_unitaire: -12,
      statut: "",
      type_local: null,
      marge_unitaire: 5,
    };
    expect(erreurValeurs(MODULE_CONTRATS, bornes)).toBe(null);
  });
});

describe("a record as the screens read it", () => {
  it("reads odd values as empty text and gives the same record when nothing is odd", () => {
    const bizarre = {
      id: "a",
      statut: { toString: "x" },
      liste: ["=1"],
      n: 4,
      ok: true,
      vide: null,
    };
    expect(valeursLisibles(bizarre)).toEqual({
      id: "a",
      statut: "",
      liste: "",
      n: 4,
      ok: true,
      vide: null,
    });
    expect(valeursLisibles(contrat)).toBe(contrat);
  });
});
