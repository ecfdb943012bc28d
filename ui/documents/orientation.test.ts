import { describe, expect, it } from "vitest";
import { stockageMemoire, type Stockage } from "../platform/stockage";
import {
  CLE_ORIENTATION,
  choisirOrientation,
  lireOrientation,
  lireOrientations,
  orientationsParDefaut,
  reinitialiserOrientations,
} from "./orientation";

describe("orientation preferences", () => {
  it("defaults: sheets portrait, lists and blank forms landscape", () => {
    expect(lireOrientations(stockageMemoire())).toEqual({
      fiche: "portrait",
      liste: "landscape",
      vierge: "landscape",
      contrat: "portrait",
      derniere: "portrait",
    });
  });

  it("reads member by member; invalid members take their default", () => {
    const s = stockageMemoire({
      [CLE_ORIENTATION]: JSON.stringify({ liste: "diagonale", fiche: "landscape" }),
    });
    expect(lireOrientation("liste", s)).toBe("landscape");
    expect(lireOrientation("fiche", s)).toBe("landscape");
    expect(lireOrientation("vierge", s)).toBe("landscape");
    expect(lireOrientations(stockageMemoire({ [CLE_ORIENTATION]: "{pas du json" }))).toEqual(
      orientationsParDefaut(),
    );
    expect(lireOrientations(stockageMemoire({ [CLE_ORIENTATION]: "[1]" }))).toEqual(
      orientationsParDefaut(),
    );
  });

  it("choosing writes the whole object with the last choice; reset removes the key", () => {
    const s = stockageMemoire();
    const apres = choisirOrientation("liste", "portrait", s);
    expect(apres).toMatchObject({ liste: "portrait", derniere: "portrait", fiche: "portrait" });
    expect(JSON.parse(s.valeurs.get(CLE_ORIENTATION)!)).toEqual(apres);
    choisirOrientation("fiche", "landscape", s);
    expect(lireOrientations(s)).toMatchObject({
      liste: "portrait",
      fiche: "landscape",
      derniere: "landscape",
    });
    expect(reinitialiserOrientations(s)).toEqual(orientationsParDefaut());
    expect(s.valeurs.has(CLE_ORIENTATION)).toBe(false);
  });

  it("a storage that refuses writes keeps the choice for the caller only", () => {
    const refus: Stockage = {
      lire: () => null,
      ecrire: () => undefined,
      effacer: () => undefined,
    };
    expect(choisirOrientation("vierge", "portrait", refus).vierge).toBe("portrait");
    expect(lireOrientation("vierge", refus)).toBe("landscape");
  });
});
