import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import {
  CLE_ALIGNEMENT,
  alignementEffectif,
  appliquerChoix,
  enregistrerPreferences,
  horizontalDefaut,
  lirePreferences,
  nombreAjustements,
  preferencesDefaut,
  reinitialiserPreferences,
} from "./alignement";

describe("default horizontal alignment", () => {
  it.each([
    ["montant_total", "calcule", "right"],
    ["date_facture", "date", "center"],
    ["observations", "textarea", "left"],
    ["quantite_stock", "entier", "right"],
    ["prix_unitaire", "montant", "right"],
    ["marge_unitaire", "calcule", "left"],
    ["tarif_mois", "texte", "right"],
    ["code_contrat", "texte", "center"],
    ["numero_facture", "texte", "center"],
    ["id", "texte", "center"],
    ["id_client", "texte", "left"],
    ["id client", "texte", "center"],
    ["idee", "texte", "left"],
    ["statut", "statut", "center"],
    ["etat_stock", "select", "center"],
    ["site_client", "texte", "left"],
    ["nb_agents", "calcule", "right"],
  ])("%s (%s) is %s", (cle, type, h) => {
    expect(horizontalDefaut(cle, type)).toBe(h);
  });
});

describe("preferences in storage", () => {
  it("reads defaults from nothing, bad JSON or a non-object", () => {
    expect(lirePreferences(stockageMemoire(), "module1")).toEqual(preferencesDefaut());
    expect(lirePreferences(stockageMemoire({ [CLE_ALIGNEMENT]: "{" }), "module1")).toEqual(
      preferencesDefaut(),
    );
    expect(lirePreferences(stockageMemoire({ [CLE_ALIGNEMENT]: "[1]" }), "module1")).toEqual(
      preferencesDefaut(),
    );
  });

  it("drops invalid members one by one", () => {
    const stockage = stockageMemoire({
      [CLE_ALIGNEMENT]: JSON.stringify({
        module4: {
          densiteGlobale: "serré",
          colonnes: { a: { h: "milieu", v: "top" }, b: { h: "nul" }, c: 3 },
          cellules: { "x::a": { pad: "confort", h: "right" } },
        },
      }),
    });
    expect(lirePreferences(stockage, "module4")).toEqual({
      densiteGlobale: "normal",
      colonnes: { a: { v: "top" } },
      cellules: { "x::a": { pad: "confort", h: "right" } },
    });
  });

  it("writes the whole object, keeps other modules, and resets", () => {
    const stockage = stockageMemoire();
    enregistrerPreferences(stockage, "module1", {
      ...preferencesDefaut(),
      densiteGlobale: "confort",
    });
    enregistrerPreferences(stockage, "module2", {
      ...preferencesDefaut(),
      colonnes: { statut: { h: "left" } },
    });
    expect(lirePreferences(stockage, "module1").densiteGlobale).toBe("confort");
    expect(reinitialiserPreferences(stockage, "module2")).toEqual(preferencesDefaut());
    expect(JSON.parse(stockage.valeurs.get(CLE_ALIGNEMENT)!)).toEqual({
      module1: { densiteGlobale: "confort", colonnes: {}, cellules: {} },
      module2: { densiteGlobale: "normal", colonnes: {}, cellules: {} },
    });
  });
});

describe("choices and effective alignment", () => {
  const cible = (ligne: string, cle: string) => ({ ligne, cle });

  it("a heading cell moves alone; a column moves heading and body but not own cells", () => {
    let p = appliquerChoix(preferencesDefaut(), cible("__header__", "nom_client"), "cellule", {
      h: "right",
    });
    expect(alignementEffectif(p, "__header__", "nom_client", "texte").h).toBe("right");
    expect(alignementEffectif(p, "r1", "nom_client", "texte").h).toBe("left");
    p = appliquerChoix(p, cible("r2", "nom_client"), "cellule", { h: "center" });
    p = appliquerChoix(p, cible("r1", "nom_client"), "colonne", { h: "right", v: "bottom" });
    expect(alignementEffectif(p, "r1", "nom_client", "texte")).toEqual({
      h: "right",
      v: "bottom",
      pad: "normal",
    });
    expect(alignementEffectif(p, "r2", "nom_client", "texte").h).toBe("center");
    expect(nombreAjustements(p)).toBe(3);
  });

  it("without target only the density acts, and it counts once", () => {
    const p = appliquerChoix(preferencesDefaut(), null, "cellule", { pad: "confort", h: "right" });
    expect(p.densiteGlobale).toBe("confort");
    expect(nombreAjustements(p)).toBe(1);
    expect(alignementEffectif(p, "r", "x", "texte").pad).toBe("confort");
    expect(appliquerChoix(preferencesDefaut(), null, "cellule", { h: "right" })).toEqual(
      preferencesDefaut(),
    );
  });
});
