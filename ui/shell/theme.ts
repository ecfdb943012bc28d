// Light and dark themes, remembered per account and per device.

import type { Stockage } from "../platform/stockage";

export type Theme = "clair" | "sombre";

export const CLE_THEME = "korvel-theme";
export const cleThemeCompte = (id: string) => `${CLE_THEME}-${id}`;

const estTheme = (x: string | null): x is Theme => x === "clair" || x === "sombre";

/** Before any account is known: the last theme used on this device. */
export function themeAppareil(stockage: Stockage): Theme {
  return stockage.lire(CLE_THEME) === "sombre" ? "sombre" : "clair";
}

/** An account's own theme first, else the device's. */
export function themeDuCompte(stockage: Stockage, idCompte: string): Theme {
  const propre = stockage.lire(cleThemeCompte(idCompte));
  return estTheme(propre) ? propre : themeAppareil(stockage);
}

/** Written to the account's key (when one is open) and to the device's key. */
export function enregistrerTheme(stockage: Stockage, idCompte: string | null, theme: Theme): void {
  if (idCompte) stockage.ecrire(cleThemeCompte(idCompte), theme);
  stockage.ecrire(CLE_THEME, theme);
}

export const themeInverse = (theme: Theme): Theme => (theme === "clair" ? "sombre" : "clair");
