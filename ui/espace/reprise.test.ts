import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import {
  CLE_FORMULAIRE_OUVERT,
  cleEdition,
  ecrireEdition,
  ecrireFormulaireOuvert,
  effacerEdition,
  lireEdition,
  lireFormulaireOuvert,
} from "./reprise";

describe("the open form", () => {
  it("comes back as written, a new form and an edit alike", () => {
    const s = stockageMemoire();
    for (const f of [
      { moduleId: "module4", formation: false, cible: null },
      { moduleId: "module1", formation: true, cible: "r-1" },
    ]) {
      ecrireFormulaireOuvert(s, f);
      expect(lireFormulaireOuvert(s)).toEqual(f);
    }
  });
  it.each([
    ["not JSON", "{"],
    ["an array", "[]"],
    ["no module", JSON.stringify({ formation: false, cible: null })],
    ["a numeric record", JSON.stringify({ moduleId: "m", formation: false, cible: 3 })],
  ])("%s counts as nothing", (_cas, brut) => {
    expect(lireFormulaireOuvert(stockageMemoire({ [CLE_FORMULAIRE_OUVERT]: brut }))).toBeNull();
  });
});

describe("an edit in progress", () => {
  const edition = { cible: "r-7", baseVersion: 3, valeurs: { prix_unitaire: 380000 } };
  it("is kept per module and data space, for its own record only", () => {
    const s = stockageMemoire();
    ecrireEdition(s, "module4", false, edition);
    expect(lireEdition(s, "module4", false, "r-7")).toEqual(edition);
    expect(lireEdition(s, "module4", false, "r-8")).toBeNull();
    expect(lireEdition(s, "module4", true, "r-7")).toBeNull();
    expect(lireEdition(s, "module1", false, "r-7")).toBeNull();
    effacerEdition(s, "module4", false);
    expect(lireEdition(s, "module4", false, "r-7")).toBeNull();
  });
  it.each([
    ["no version", { cible: "r-7", valeurs: {} }],
    ["no values", { cible: "r-7", baseVersion: 1 }],
    ["values as a list", { cible: "r-7", baseVersion: 1, valeurs: [] }],
  ])("with %s counts as nothing", (_cas, objet) => {
    const s = stockageMemoire({ [cleEdition("module4", false)]: JSON.stringify(objet) });
    expect(lireEdition(s, "module4", false, "r-7")).toBeNull();
  });
});
