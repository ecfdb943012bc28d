// Remembered orientation of each kind of document, kept on the device. Every
// member is read on its own: a missing or unreadable member takes its default.

import { stockageLocal, type Stockage } from "../platform/stockage";
import { estOrientation, type Orientation } from "./formats";

export const CLE_ORIENTATION = "korvel-doc-orientation-v1";

export type TypeDocument = "fiche" | "liste" | "vierge" | "contrat";

export interface PreferencesOrientation {
  fiche: Orientation;
  liste: Orientation;
  vierge: Orientation;
  contrat: Orientation;
  /** The orientation last chosen for any kind. */
  derniere: Orientation;
}

/** Recommended orientation of each kind. */
export const ORIENTATIONS_RECOMMANDEES: Readonly<Record<TypeDocument, Orientation>> = {
  fiche: "portrait",
  liste: "landscape",
  vierge: "landscape",
  contrat: "portrait",
};

export function orientationsParDefaut(): PreferencesOrientation {
  return { ...ORIENTATIONS_RECOMMANDEES, derniere: "portrait" };
}

const MEMBRES = ["fiche", "liste", "vierge", "contrat", "derniere"] as const;

export function lireOrientations(stockage: Stockage = stockageLocal): PreferencesOrientation {
  const resultat = orientationsParDefaut();
  const brut = stockage.lire(CLE_ORIENTATION);
  if (brut === null) return resultat;
  let objet: unknown;
  try {
    objet = JSON.parse(brut);
  } catch {
    return resultat;
  }
  if (typeof objet !== "object" || objet === null || Array.isArray(objet)) return resultat;
  const stocke = objet as Record<string, unknown>;
  for (const membre of MEMBRES) {
    const valeur = stocke[membre];
    if (estOrientation(valeur)) resultat[membre] = valeur;
  }
  return resultat;
}

export function lireOrientation(
  type: TypeDocument,
  stockage: Stockage = stockageLocal,
): Orientation {
  return lireOrientations(stockage)[type];
}

/** Stores the choice for one kind (and as the last choice); returns the new preferences. */
export function choisirOrientation(
  type: TypeDocument,
  orientation: Orientation,
  stockage: Stockage = stockageLocal,
): PreferencesOrientation {
  const preferences = { ...lireOrientations(stockage), [type]: orientation, derniere: orientation };
  stockage.ecrire(CLE_ORIENTATION, JSON.stringify(preferences));
  return preferences;
}

/** Forgets every choice: each kind returns to its recommended orientation. */
export function reinitialiserOrientations(
  stockage: Stockage = stockageLocal,
): PreferencesOrientation {
  stockage.effacer(CLE_ORIENTATION);
  return orientationsParDefaut();
}
