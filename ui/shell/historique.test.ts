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
