// What brings a form back after a reload (or a phone dropping a tab in the
// background): which form was open, kept for the browsing session, and the
// values of an edit in progress, kept on the device like a new record's draft.
// A form left on purpose (saved, abandoned, refused) takes both away.

import type { Valeurs } from "../modele/modele";
import type { Stockage } from "../platform/stockage";
import { estObjet } from "../outils/json";

/** The form open in the workspace: `cible` is the record edited, null for a new one. */
export interface FormulaireOuvert {
  moduleId: string;
  formation: boolean;
  cible: string | null;
}

/** An edit in progress: the record, the version it started from, what is typed. */
export interface EditionEnCours {
  cible: string;
  baseVersion: number;
  valeurs: Valeurs;
}

export const CLE_FORMULAIRE_OUVERT = "korvel-open-form";

export const cleEdition = (moduleId: string, formation: boolean) =>
  `korvel-edit-draft-${moduleId}-${formation ? "form" : "op"}`;

function lireObjet(stockage: Stockage, cle: string): Record<string, unknown> | null {
  const brut = stockage.lire(cle);
  if (brut === null) return null;
  try {
    const v: unknown = JSON.parse(brut);
    return estObjet(v) ? v : null;
  } catch {
    return null;
  }
}

export function ecrireFormulaireOuvert(stockage: Stockage, f: FormulaireOuvert): void {
  stockage.ecrire(CLE_FORMULAIRE_OUVERT, JSON.stringify(f));
}

export function lireFormulaireOuvert(stockage: Stockage): FormulaireOuvert | null {
  const o = lireObjet(stockage, CLE_FORMULAIRE_OUVERT);
  if (!o || typeof o.moduleId !== "string" || typeof o.formation !== "boolean") return null;
  if (o.cible !== null && typeof o.cible !== "string") return null;
  return { moduleId: o.moduleId, formation: o.formation, cible: o.cible };
}

export function effacerFormulaireOuvert(stockage: Stockage): void {
  stockage.effacer(CLE_FORMULAIRE_OUVERT);
}

export function ecrireEdition(
  stockage: Stockage,
  moduleId: string,
  formation: boolean,
  edition: EditionEnCours,
): void {
  stockage.ecrire(cleEdition(moduleId, formation), JSON.stringify(edition));
}

/** The edit in progress of that record, or null (none, another record, unreadable). */
export function lireEdition(
  stockage: Stockage,
  moduleId: string,
  formation: boolean,
  cible: string,
): EditionEnCours | null {
  const o = lireObjet(stockage, cleEdition(moduleId, formation));
  if (!o || o.cible !== cible || typeof o.baseVersion !== "number") return null;
  const valeurs = o.valeurs;
  if (typeof valeurs !== "object" || valeurs === null || Array.isArray(valeurs)) return null;
  return { cible, baseVersion: o.baseVersion, valeurs: valeurs as Valeurs };
}

export function effacerEdition(stockage: Stockage, moduleId: string, formation: boolean): void {
  stockage.effacer(cleEdition(moduleId, formation));
}
