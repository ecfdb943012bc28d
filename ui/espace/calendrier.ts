// The date control's calendar: which month it shows, its day grid and its
// decade jumps. The checks and the mask of typed dates live with the date functions.

import {
  DERNIERE_ANNEE_CALENDRIER,
  PREMIERE_ANNEE_CALENDRIER,
  casesVidesAvantMois,
  joursDansMois,
  verifierDate,
} from "../modele/dates";

export interface MoisAffiche {
  annee: number;
  /** 1 to 12. */
  mois: number;
}

/** The month of a valid value, else the current month. */
export function moisInitial(valeur: string, maintenant = new Date()): MoisAffiche {
  const v = verifierDate(valeur);
  if (v.valide) {
    const [a, m] = v.iso.split("-");
    return { annee: Number(a), mois: Number(m) };
  }
  return { annee: maintenant.getFullYear(), mois: maintenant.getMonth() + 1 };
}

/** "-10a" and "+10a": ten years away, kept within the selectable years. */
export function decaler(affiche: MoisAffiche, ans: number): MoisAffiche {
  const annee = Math.min(
    DERNIERE_ANNEE_CALENDRIER,
    Math.max(PREMIERE_ANNEE_CALENDRIER, affiche.annee + ans),
  );
  return { ...affiche, annee };
}

export const ANNEES_CALENDRIER: readonly number[] = Array.from(
  { length: DERNIERE_ANNEE_CALENDRIER - PREMIERE_ANNEE_CALENDRIER + 1 },
  (_, i) => PREMIERE_ANNEE_CALENDRIER + i,
);

/** The grid of a month: null for each blank cell before the 1st, then the day numbers. */
export function grilleMois(affiche: MoisAffiche): (number | null)[] {
  const vides: null[] = Array.from(
    { length: casesVidesAvantMois(affiche.annee, affiche.mois) },
    () => null,
  );
  const jours = Array.from({ length: joursDansMois(affiche.annee, affiche.mois) }, (_, i) => i + 1);
  return [...vides, ...jours];
}

const deux = (n: number) => String(n).padStart(2, "0");

export function dateDuJour(jour: number, affiche: MoisAffiche): string {
  return `${deux(jour)}/${deux(affiche.mois)}/${affiche.annee}`;
}

/** The day highlighted in the grid: the value's day when it is valid and in the shown month. */
export function jourSelectionne(valeur: string, affiche: MoisAffiche): number | null {
  const v = verifierDate(valeur);
  if (!v.valide) return null;
  const [a, m, j] = v.iso.split("-").map(Number);
  return a === affiche.annee && m === affiche.mois ? j! : null;
}

export const DELAI_DOUBLE_TAPE_MS = 320;
