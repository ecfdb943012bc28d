import { describe, expect, it } from "vitest";
import { stockageGarde, stockageMemoire } from "../platform/stockage";
import { enregistrerTheme, themeAppareil, themeDuCompte } from "./theme";

describe("theme", () => {
  it("is light on a new device and follows the device's last choice", () => {
    const s = stockageMemoire();
    expect(themeAppareil(s)).toBe("clair");
    s.ecrire("korvel-theme", "sombre");
    expect(themeAppareil(s)).toBe("sombre");
    s.ecrire("korvel-theme", "violet");
    expect(themeAppareil(s)).toBe("clair");
  });

  it("an account's own theme survives another account's choice", () => {
    const s = stockageMemoire();
    enregistrerTheme(s, "a", "sombre");
    enregistrerTheme(s, "b", "clair");
    expect(themeDuCompte(s, "a")).toBe("sombre");
    expect(themeDuCompte(s, "b")).toBe("clair");
    expect(s.lire("korvel-theme-a")).toBe("sombre");
    expect(s.lire("korvel-theme")).toBe("clair");
  });

  it("an account without its own theme starts with the device's last theme", () => {
    const s = stockageMemoire();
    enregistrerTheme(s, "b", "sombre");
    expect(themeDuCompte(s, "c")).toBe("sombre");
  });

  it("falls back to light when the storage fails", () => {
    const casse = stockageGarde(() => {
      throw new Error("refusé");
    });
    expect(themeDuCompte(casse, "a")).toBe("clair");
    expect(() => enregistrerTheme(casse, "a", "sombre")).not.toThrow();
  });
});
