import { describe, expect, it } from "vitest";
import { donneesDesTables } from "./comptages";

describe("the dashboard's data from a secondary device's copy", () => {
  const copie = {
    contrats_nettoyage: [{ code_contrat: "A" }, { code_contrat: "B", est_formation: true }],
    factures_nettoyage: [{ numero_facture: "F" }],
  };

  it("counts and keeps the records, training records left out", () => {
    const d = donneesDesTables(copie as never);
    expect(d.comptages).toEqual({ module1: 1, module2: 0, module3: 0, module4: 1, module5: 0 });
    expect(d.tables.contrats).toEqual([{ code_contrat: "A" }]);
    expect(d.tables.factures).toHaveLength(1);
  });

  it("gives the same object for the same copy, a new one for a new copy", () => {
    const a = donneesDesTables(copie as never);
    expect(donneesDesTables(copie as never)).toBe(a);
    expect(donneesDesTables({ ...copie } as never)).not.toBe(a);
    expect(donneesDesTables(null).comptages.module1).toBe(0);
  });
});
