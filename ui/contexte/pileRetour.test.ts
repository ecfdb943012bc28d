import { describe, expect, it } from "vitest";
import { creerPileRetour } from "./pileRetour";

describe("back handler stack", () => {
  it("hands a back request to the most recent layer only, then to the one below once it is removed", () => {
    const pile = creerPileRetour();
    const appels: string[] = [];
    pile.empiler(() => appels.push("espace"));
    const retirerVisionneuse = pile.empiler(() => appels.push("visionneuse"));
    expect(pile.traiter()).toBe(true);
    retirerVisionneuse();
    expect(pile.traiter()).toBe(true);
    expect(appels).toEqual(["visionneuse", "espace"]);
  });

  it("answers false when nothing is open", () => {
    const pile = creerPileRetour();
    expect(pile.traiter()).toBe(false);
    pile.empiler(() => undefined)();
    expect(pile.traiter()).toBe(false);
  });

  it("removes an entry in the middle without touching the others, and only once", () => {
    const pile = creerPileRetour();
    const appels: number[] = [];
    const g = (n: number) => () => appels.push(n);
    pile.empiler(g(1));
    const retirer2 = pile.empiler(g(2));
    pile.empiler(g(3));
    retirer2();
    retirer2();
    expect(pile.taille()).toBe(2);
    pile.traiter();
    expect(appels).toEqual([3]);
  });

  it("keeps one entry per push of the same handler", () => {
    const pile = creerPileRetour();
    let n = 0;
    const g = () => n++;
    const retirerA = pile.empiler(g);
    pile.empiler(g);
    retirerA();
    expect(pile.traiter()).toBe(true);
    expect(n).toBe(1);
  });
});
