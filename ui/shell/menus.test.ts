import { describe, expect, it } from "vitest";
import { droitsDuRole } from "../access/droits";
import { boutonParametresVisible, entreesOutils } from "./menus";

const libelles = (menu: "tiroir" | "laterale" | "plus", role: string, secondaire = false) =>
  entreesOutils(menu, droitsDuRole(role), secondaire).map((e) => e.libelle);

describe("menu entries by role", () => {
  it("the owner sees every tool", () => {
    expect(libelles("tiroir", "proprietaire")).toEqual([
      "Paramètres",
      "Équipe & Wi-Fi",
      "Journal SHA-256",
      "Formation",
      "Aide interactive",
      "À propos",
    ]);
    expect(libelles("laterale", "proprietaire")).toEqual([
      "Équipe",
      "Audit",
      "Formation",
      "Aide",
      "À propos",
    ]);
    expect(libelles("plus", "proprietaire")).toEqual([
      "Tableau de bord",
      "Paramètres",
      "Équipe & Wi-Fi",
      "Audit SHA-256",
      "Formation",
      "Aide",
      "À propos",
    ]);
    expect(boutonParametresVisible(droitsDuRole("proprietaire"), false)).toBe(true);
  });

  it("a gestionnaire sees the journal but neither team nor settings", () => {
    expect(libelles("tiroir", "gestionnaire")).toEqual([
      "Journal SHA-256",
      "Formation",
      "Aide interactive",
      "À propos",
    ]);
    expect(libelles("laterale", "gestionnaire")).toEqual([
      "Audit",
      "Formation",
      "Aide",
      "À propos",
    ]);
    expect(libelles("plus", "gestionnaire")).toContain("Audit SHA-256");
    expect(boutonParametresVisible(droitsDuRole("gestionnaire"), false)).toBe(false);
    expect(libelles("tiroir", "gestionnaire", true)).not.toContain("Journal SHA-256");
  });

  it("an operateur and a lecteur see no team, audit or settings entry", () => {
    for (const role of ["operateur", "lecteur", "n'importe quoi"]) {
      expect(libelles("tiroir", role)).toEqual(["Formation", "Aide interactive", "À propos"]);
      expect(libelles("laterale", role)).toEqual(["Formation", "Aide", "À propos"]);
      expect(libelles("plus", role)).toEqual(["Tableau de bord", "Formation", "Aide", "À propos"]);
      expect(boutonParametresVisible(droitsDuRole(role), false)).toBe(false);
    }
  });
});
