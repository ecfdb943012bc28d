import { describe, expect, it } from "vitest";
import {
  ANNEES_CALENDRIER,
  dateDuJour,
  decaler,
  grilleMois,
  jourSelectionne,
  moisInitial,
} from "./calendrier";

describe("calendar", () => {
  it("shows the value's month, else the current one", () => {
    expect(moisInitial("29/11/2026")).toEqual({ annee: 2026, mois: 11 });
    expect(moisInitial("31/02/2026", new Date(2025, 4, 3))).toEqual({ annee: 2025, mois: 5 });
    expect(moisInitial("", new Date(2024, 0, 1))).toEqual({ annee: 2024, mois: 1 });
  });

  it("jumps ten years within 1920 to 2050", () => {
    expect(decaler({ annee: 1925, mois: 3 }, -10)).toEqual({ annee: 1920, mois: 3 });
    expect(decaler({ annee: 1920, mois: 3 }, -10)).toEqual({ annee: 1920, mois: 3 });
    expect(decaler({ annee: 2045, mois: 3 }, 10)).toEqual({ annee: 2050, mois: 3 });
    expect(decaler({ annee: 2000, mois: 3 }, 10)).toEqual({ annee: 2010, mois: 3 });
    expect(ANNEES_CALENDRIER.length).toBe(131);
  });

  it("November 2026 starts on a Sunday: six blank cells", () => {
    const grille = grilleMois({ annee: 2026, mois: 11 });
    expect(grille.slice(0, 7)).toEqual([null, null, null, null, null, null, 1]);
    expect(grille.length).toBe(36);
    expect(grilleMois({ annee: 2024, mois: 2 }).filter((j) => j !== null).length).toBe(29);
    expect(grilleMois({ annee: 2025, mois: 9 })[0]).toBe(1);
  });

  it("builds and highlights the chosen day", () => {
    expect(dateDuJour(5, { annee: 2026, mois: 1 })).toBe("05/01/2026");
    expect(jourSelectionne("29/11/2026", { annee: 2026, mois: 11 })).toBe(29);
    expect(jourSelectionne("29/11/2026", { annee: 2026, mois: 10 })).toBeNull();
    expect(jourSelectionne("29/13/2026", { annee: 2026, mois: 11 })).toBeNull();
  });
});
