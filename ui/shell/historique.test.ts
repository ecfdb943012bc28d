import { describe, expect, it } from "vitest";
import { relierHistorique, type CibleEvenements, type HistoriqueNavigateur } from "./historique";

/** A browser's session history: entries, a position, Back and Forward firing popstate. */
function navigateur(etatsAvant: unknown[] = ["page précédente"]) {
  const entrees: unknown[] = [...etatsAvant, null];
  let position = entrees.length - 1;
  const ecouteurs = new Set<(e: { state: unknown }) => void>();
  const historique: HistoriqueNavigateur = {
    get state() {
      return entrees[position];
    },
    pushState(etat) {
      entrees.splice(position + 1, entrees.length, etat);
      position += 1;
    },
    replaceState(etat) {
      entrees[position] = etat;
    },
    back() {
      aller(-1);
    },
  };
  const cible: CibleEvenements = {
    addEventListener: (_t, f) => ecouteurs.add(f),
    removeEventListener: (_t, f) => ecouteurs.delete(f),
  };
  function aller(pas: number) {
    const suivante = position + pas;
    if (suivante < 0 || suivante >= entrees.length) return;
    position = suivante;
    for (const f of ecouteurs) f({ state: entrees[position] });
  }
  return {
    historique,
    cible,
    retour: () => aller(-1),
    avant: () => aller(1),
    /** Whether the page is still shown: its entries start after the ones before it. */
    dansLaPage: () => position >= etatsAvant.length,
  };
}

describe("browser Back inside the application", () => {
  it.each([
    ["a list, a sheet, a form with changes, the viewer", 4],
    ["one layer", 1],
  ])("each Back closes one layer of %s and stays in the page", (_cas, couches) => {
    const n = navigateur();
    let ouvertes = couches;
    relierHistorique(n.historique, n.cible, () => {
      if (ouvertes === 0) return false;
      ouvertes -= 1;
      return true;
    });
    for (let i = couches; i > 0; i--) {
      n.retour();
      expect(ouvertes).toBe(i - 1);
      expect(n.dansLaPage()).toBe(true);
    }
    // At the root with nothing open the next Back finds nothing, and the one after leaves.
    n.retour();
    expect(n.dansLaPage()).toBe(true);
    n.retour();
    expect(n.dansLaPage()).toBe(false);
  });

  it("a move inside the application after a Back at the root captures Back again", () => {
    const n = navigateur();
    let ouvertes = 0;
    const lien = relierHistorique(n.historique, n.cible, () => ouvertes-- > 0);
    n.retour(); // nothing to close
    ouvertes = 1; // the person opens a module
    lien.rearmer();
    n.retour();
    expect(ouvertes).toBe(0);
    expect(n.dansLaPage()).toBe(true);
  });

  it("a reload keeps one guard, and Forward never leaves or doubles a Back", () => {
    const n = navigateur();
    let demandes = 0;
    const premier = relierHistorique(n.historique, n.cible, () => (demandes++, true));
    premier.delier();
    relierHistorique(n.historique, n.cible, () => (demandes++, true)); // the page again
    n.retour();
    expect(demandes).toBe(1);
    n.avant();
    expect(demandes).toBe(1);
    n.retour();
    expect(demandes).toBe(2);
    expect(n.dansLaPage()).toBe(true);
  });
});

/** An application with screens A → B → C: Back goes to the previous one, Forward to the one left. */
function application(ecrans: string[]) {
  const vus = [ecrans[0]!];
  const laisses: string[] = [];
  let question = false; // a form holding unsaved changes asks before any move
  return {
    courant: () => vus[vus.length - 1],
    ouvrir(e: string) {
      vus.push(e);
      laisses.length = 0;
    },
    poserQuestion: (q: boolean) => (question = q),
    deplacements: {
      retour() {
        if (vus.length < 2) return false;
        laisses.push(vus.pop()!);
        return true;
      },
      avancer() {
        if (laisses.length === 0) return false;
        if (!question) vus.push(laisses.pop()!);
        return true;
      },
      peutAvancer: () => laisses.length > 0,
    },
  };
}

/** The page tied to an application that moved from A to B. */
function surB() {
  const n = navigateur();
  const app = application(["A"]);
  const lien = relierHistorique(n.historique, n.cible, app.deplacements);
  app.ouvrir("B");
  lien.rearmer();
  return { n, app, lien };
}

describe("browser Forward inside the application", () => {
  it.each([
    ["one screen back and forward", ["A", "B"], 1],
    ["two screens back, then forward twice", ["A", "B", "C"], 2],
  ])("%s", (_cas, ecrans, pas) => {
    const n = navigateur();
    const app = application(["A"]);
    const lien = relierHistorique(n.historique, n.cible, app.deplacements);
    for (const e of ecrans.slice(1)) {
      app.ouvrir(e);
      lien.rearmer();
    }
    for (let i = 0; i < pas; i++) n.retour();
    expect(app.courant()).toBe(ecrans[ecrans.length - 1 - pas]);
    for (let i = 0; i < pas; i++) {
      n.avant();
      expect(app.courant()).toBe(ecrans[ecrans.length - pas + i]);
      expect(n.dansLaPage()).toBe(true);
    }
    // Nothing further forward; Back still works from there.
    n.avant();
    expect(app.courant()).toBe(ecrans[ecrans.length - 1]);
    n.retour();
    expect(app.courant()).toBe(ecrans[ecrans.length - 2]);
    expect(n.dansLaPage()).toBe(true);
  });

  it("a Forward held by the unsaved-changes question can be pressed again", () => {
    const { n, app } = surB();
    n.retour();
    app.poserQuestion(true);
    n.avant(); // the question shows, the person keeps editing
    expect(app.courant()).toBe("A");
    app.poserQuestion(false);
    n.avant();
    expect(app.courant()).toBe("B");
  });

  it("a new move after a Back forgets the way forward", () => {
    const { n, app, lien } = surB();
    n.retour();
    app.ouvrir("C");
    lien.rearmer();
    n.avant();
    expect(app.courant()).toBe("C");
    n.retour();
    expect(app.courant()).toBe("A");
    expect(n.dansLaPage()).toBe(true);
  });

  it("the application's own Retour gives Forward a way back to the screen it left", () => {
    const { n, app, lien } = surB();
    app.deplacements.retour(); // the "Retour" button, not the browser
    lien.rearmer();
    n.avant();
    expect(app.courant()).toBe("B");
    n.retour();
    expect(app.courant()).toBe("A");
  });
});
