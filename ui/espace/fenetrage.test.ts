import { describe, expect, it } from "vitest";
import { trancheVisible } from "./fenetrage";

describe("windowed rows", () => {
  it("draws a screenful and a margin, with blank space for the rest", () => {
    expect(trancheVisible(20000, 40, 0, 400)).toEqual({
      debut: 0,
      fin: 18,
      avant: 0,
      apres: (20000 - 18) * 40,
    });
    const t = trancheVisible(20000, 40, 40 * 1000, 400);
    expect(t).toEqual({ debut: 992, fin: 1018, avant: 992 * 40, apres: (20000 - 1018) * 40 });
    expect(t.avant + (t.fin - t.debut) * 40 + t.apres).toBe(20000 * 40);
  });

  it("stays inside the list when scrolled past its end, and handles no rows", () => {
    const t = trancheVisible(10, 40, 99999, 400);
    expect(t.fin).toBe(10);
    expect(t.debut).toBeLessThan(10);
    expect(trancheVisible(0, 40, 0, 400)).toEqual({ debut: 0, fin: 0, avant: 0, apres: 0 });
  });
});
