// Table alignment preferences of each module: horizontal and vertical alignment
// and padding of one cell, of a whole column, and the density of the table. The
// same choices serve the on-screen list, the A4 viewer, the print page and the PDF.

import type { Stockage } from "../platform/stockage";
import { estObjet } from "../outils/json";

export type Horizontal = "left" | "center" | "right";
export type Vertical = "top" | "middle" | "bottom";
export type Densite = "compact" | "normal" | "confort";

export interface Triple {
  h?: Horizontal;
  v?: Vertical;
  pad?: Densite;
}

export type TripleComplet = Required<Triple>;

export interface PreferencesAlignement {
  densiteGlobale: Densite;
  colonnes: Record<string, Triple>;
  cellules: Record<string, Triple>;
}

export const CLE_ALIGNEMENT = "korvel-table-align-v1";
export const LIGNE_EN_TETE = "__header__";

const HORIZONTAUX: readonly string[] = ["left", "center", "right"];
const VERTICAUX: readonly string[] = ["top", "middle", "bottom"];
const DENSITES: readonly string[] = ["compact", "normal", "confort"];

/** Padding (vertical then horizontal) of each density on screen and on the print page. */
export const MARGES_ECRAN: Record<Densite, string> = {
  compact: "6px 9px",
  normal: "10px 12px",
  confort: "14px 16px",
};

export const preferencesDefaut = (): PreferencesAlignement => ({
  densiteGlobale: "normal",
  colonnes: {},
  cellules: {},
});

/** Only valid members stay; null when nothing valid is left. */
function normaliserTriple(brut: unknown): Triple | null {
  if (!estObjet(brut)) return null;
  const t: Triple = {};
  if (typeof brut.h === "string" && HORIZONTAUX.includes(brut.h)) t.h = brut.h as Horizontal;
  if (typeof brut.v === "string" && VERTICAUX.includes(brut.v)) t.v = brut.v as Vertical;
  if (typeof brut.pad === "string" && DENSITES.includes(brut.pad)) t.pad = brut.pad as Densite;
  return Object.keys(t).length > 0 ? t : null;
}

function normaliserTable(brut: unknown): Record<string, Triple> {
  const resultat: Record<string, Triple> = {};
  if (!estObjet(brut)) return resultat;
  for (const [cle, valeur] of Object.entries(brut)) {
    const t = normaliserTriple(valeur);
    if (t) resultat[cle] = t;
  }
  return resultat;
}

export function normaliserPreferences(brut: unknown): PreferencesAlignement {
  if (!estObjet(brut)) return preferencesDefaut();
  return {
    densiteGlobale:
      typeof brut.densiteGlobale === "string" && DENSITES.includes(brut.densiteGlobale)
        ? (brut.densiteGlobale as Densite)
        : "normal",
    colonnes: normaliserTable(brut.colonnes),
    cellules: normaliserTable(brut.cellules),
  };
}

function lireTout(stockage: Stockage): Record<string, PreferencesAlignement> {
  const brut = stockage.lire(CLE_ALIGNEMENT);
  let valeur: unknown = null;
  try {
    valeur = brut === null ? null : JSON.parse(brut);
  } catch {
    valeur = null;
  }
  const resultat: Record<string, PreferencesAlignement> = {};
  if (!estObjet(valeur)) return resultat;
  for (const [moduleId, prefs] of Object.entries(valeur)) {
    resultat[moduleId] = normaliserPreferences(prefs);
  }
  return resultat;
}

export function lirePreferences(stockage: Stockage, moduleId: string): PreferencesAlignement {
  return lireTout(stockage)[moduleId] ?? preferencesDefaut();
}

export function enregistrerPreferences(
  stockage: Stockage,
  moduleId: string,
  prefs: PreferencesAlignement,
): PreferencesAlignement {
  const normalisees = normaliserPreferences(prefs);
  const tout = lireTout(stockage);
  tout[moduleId] = normalisees;
  stockage.ecrire(CLE_ALIGNEMENT, JSON.stringify(tout));
  return normalisees;
}

export function reinitialiserPreferences(
  stockage: Stockage,
  moduleId: string,
): PreferencesAlignement {
  return enregistrerPreferences(stockage, moduleId, preferencesDefaut());
}

export const cleCellule = (ligne: string, cle: string) => `${ligne}::${cle}`;

export function definirCellule(
  prefs: PreferencesAlignement,
  ligne: string,
  cle: string,
  partiel: Triple,
): PreferencesAlignement {
  const k = cleCellule(ligne, cle);
  return { ...prefs, cellules: { ...prefs.cellules, [k]: { ...prefs.cellules[k], ...partiel } } };
}

export function definirColonne(
  prefs: PreferencesAlignement,
  cle: string,
  partiel: Triple,
): PreferencesAlignement {
  return {
    ...prefs,
    colonnes: { ...prefs.colonnes, [cle]: { ...prefs.colonnes[cle], ...partiel } },
  };
}

export function definirDensite(
  prefs: PreferencesAlignement,
  densite: Densite,
): PreferencesAlignement {
  return { ...prefs, densiteGlobale: densite };
}

const MOTS_NUMERIQUES_CALCULE = [
  "total",
  "reste",
  "valeur",
  "montant",
  "cout",
  "recette",
  "solde",
  "net",
  "brut",
  "prix",
  "part",
  "ecart",
  "arriere",
  "avance",
  "moyenne",
  "note",
  "taux",
  "qte",
  "quantite",
  "nb",
  "nombre",
];
const MOTS_NUMERIQUES = [
  "montant",
  "prix",
  "total",
  "reste",
  "solde",
  "tarif",
  "cout",
  "recette",
  "salaire",
  "frais",
  "ecolage",
  "acompte",
  "versement",
  "qte",
  "quantite",
  "moyenne",
];
const DEBUTS_CENTRES = [
  "code",
  "ref",
  "reference",
  "numero",
  "num",
  "matricule",
  "immatriculation",
  "prefixe",
  "identifiant",
];

/** Alignment of a column the user left alone, from its key and type. */
export function horizontalDefaut(cle: string, type: string): Horizontal {
  const t = type.toLowerCase();
  const k = cle.toLowerCase();
  const contient = (mots: readonly string[]) => mots.some((m) => k.includes(m));
  if (t === "montant" || t === "decimal" || t === "entier" || t === "taux") return "right";
  if (t === "calcule" ? contient(MOTS_NUMERIQUES_CALCULE) : contient(MOTS_NUMERIQUES)) {
    return "right";
  }
  const debut = k.trim();
  if (
    t === "date" ||
    t === "statut" ||
    DEBUTS_CENTRES.some((d) => debut.startsWith(d)) ||
    /^id(?![A-Za-z0-9_])/.test(debut) ||
    contient(["date", "statut", "etat"])
  ) {
    return "center";
  }
  return "left";
}

/** The full triple a cell is drawn with. */
export function alignementEffectif(
  prefs: PreferencesAlignement,
  ligne: string,
  cle: string,
  type: string,
): TripleComplet {
  const cellule = prefs.cellules[cleCellule(ligne, cle)] ?? {};
  const colonne = prefs.colonnes[cle] ?? {};
  return {
    h: cellule.h ?? colonne.h ?? horizontalDefaut(cle, type),
    v: cellule.v ?? colonne.v ?? "middle",
    pad: cellule.pad ?? colonne.pad ?? prefs.densiteGlobale ?? "normal",
  };
}

/** Number of adjustments shown on the "Alignement" button. */
export function nombreAjustements(prefs: PreferencesAlignement): number {
  return (
    Object.keys(prefs.cellules).length +
    Object.keys(prefs.colonnes).length +
    (prefs.densiteGlobale !== "normal" ? 1 : 0)
  );
}

/** A choice from the alignment bar, applied to the target (or to the density without one). */
export function appliquerChoix(
  prefs: PreferencesAlignement,
  cible: { ligne: string; cle: string } | null,
  portee: "cellule" | "colonne",
  choix: Triple,
): PreferencesAlignement {
  if (!cible) return choix.pad ? definirDensite(prefs, choix.pad) : prefs;
  return portee === "colonne"
    ? definirColonne(prefs, cible.cle, choix)
    : definirCellule(prefs, cible.ligne, cible.cle, choix);
}
