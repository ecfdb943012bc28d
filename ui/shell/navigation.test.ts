import { describe, expect, it } from "vitest";
import { droitsDuRole } from "../access/droits";
import {
  depiler,
  ecranAutorise,
  empiler,
  etapeRetour,
  MAX_HISTORIQUE,
  REGISTRE_ECRANS,
  type EntreeNavigation,
  type EtatRetour,
} from "./navigation";

const accueil: EntreeNavigation = { ecran: "accueil" };
const modA: EntreeNavigation = { ecran: "module", moduleId: "module1" };
const modB: EntreeNavigation = { ecran: "module", moduleId: "module2" };
const aide: EntreeNavigation = { ecran: "aide" };

describe("history", () => {
  it("dashboard → A → B → help, then three back requests: B, A, dashboard", () => {
    let h: EntreeNavigation[] = [];
    let courant = accueil;
    for (const destination of [modA, modB, aide]) {
      h = empiler(h, courant, destination);
      courant = destination;
    }
    const vus: EntreeNavigation[] = [];
    for (let i = 0; i < 3; i++) {
      const r = depiler(h, courant);
      h = r.historique;
      courant = r.precedent!;
      vus.push(courant);
    }
    expect(vus).toEqual([modB, modA, accueil]);
    expect(depiler(h, courant)).toEqual({ historique: [], precedent: null });
  });

  it("opening the same module twice adds no second entry", () => {
    const h = empiler([], accueil, modA);
    expect(empiler(h, modA, { ecran: "module", moduleId: "module1" })).toEqual([accueil]);
  });

  it("an absent module id counts as empty", () => {
    expect(empiler([], { ecran: "aide", moduleId: "" }, aide)).toEqual([]);
  });

  it("keeps 40 entries after 41 navigations, the oldest lost", () => {
    let h: EntreeNavigation[] = [];
    let courant: EntreeNavigation = { ecran: "module", moduleId: "m0" };
    for (let i = 1; i <= 41; i++) {
      const destination = { ecran: "module" as const, moduleId: `m${i}` };
      h = empiler(h, courant, destination);
      courant = destination;
    }
    expect(h).toHaveLength(MAX_HISTORIQUE);
    expect(h[0]).toEqual({ ecran: "module", moduleId: "m1" });
  });

  it("an empty history off the dashboard leads back to the dashboard", () => {
    expect(depiler([], aide)).toEqual({ historique: [], precedent: accueil });
  });
});

describe("back request", () => {
  const rien: EtatRetour = {
    calendrierOuvert: false,
    navigationEnAttente: false,
    sauvegardeOuverte: false,
    conflitsEnAttente: false,
    menuOuvert: false,
  };

  it("closes the layers in their fixed order", () => {
    const tout: EtatRetour = {
      calendrierOuvert: true,
      navigationEnAttente: true,
      sauvegardeOuverte: true,
      conflitsEnAttente: true,
      menuOuvert: true,
    };
    const ordre: string[] = [];
    let etat = { ...tout };
    const cles: (keyof EtatRetour)[] = [
      "calendrierOuvert",
      "navigationEnAttente",
      "sauvegardeOuverte",
      "conflitsEnAttente",
      "menuOuvert",
    ];
    for (const cle of cles) {
      ordre.push(etapeRetour(etat));
      etat = { ...etat, [cle]: false };
    }
    ordre.push(etapeRetour(etat));
    expect(ordre).toEqual([
      "fermer_calendrier",
      "abandonner_attente",
      "fermer_sauvegarde",
      "abandonner_conflits",
      "fermer_menus",
      "module_puis_historique",
    ]);
  });

  it("drops waiting conflicts before closing an open Plus menu", () => {
    expect(etapeRetour({ ...rien, conflitsEnAttente: true, menuOuvert: true })).toBe(
      "abandonner_conflits",
    );
    expect(etapeRetour({ ...rien, menuOuvert: true })).toBe("fermer_menus");
  });
});

describe("screen rights", () => {
  it("refuses team, journal and settings by role, and always on a secondary device", () => {
    const table = (role: string, secondaire = false) =>
      (["equipe", "journal", "parametres", "accueil", "apropos"] as const).filter((e) =>
        ecranAutorise(e, droitsDuRole(role), secondaire),
      );
    expect(table("proprietaire")).toEqual([
      "equipe",
      "journal",
      "parametres",
      "accueil",
      "apropos",
    ]);
    expect(table("gestionnaire")).toEqual(["journal", "accueil", "apropos"]);
    expect(table("gestionnaire", true)).toEqual(["accueil", "apropos"]);
    expect(table("operateur")).toEqual(["accueil", "apropos"]);
    expect(table("lecteur")).toEqual(["accueil", "apropos"]);
    expect(table("inconnu")).toEqual(["accueil", "apropos"]);
  });

  it("registry: only the dashboard and the module have the bottom bar", () => {
    const avecBarre = Object.values(REGISTRE_ECRANS)
      .filter((e) => e.afficherBarreInferieure)
      .map((e) => e.ecran);
    expect(avecBarre).toEqual(["accueil", "module"]);
    expect(REGISTRE_ECRANS.journal.titreDefaut).toBe("Journal d'audit SHA-256");
    expect(REGISTRE_ECRANS.accueil.afficherBoutonAccueil).toBe(false);
  });
});
