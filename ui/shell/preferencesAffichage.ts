// Display preferences of input fields: the field height and the gap between a
// label and its field, per screen class (normal or phone) and per device, with
// an optional per-account value. They apply to the whole interface as two
// style variables of the document root.

import type { Stockage } from "../platform/stockage";
import { estObjet } from "../outils/json";

export type ClasseEcran = "normal" | "telephone";

export interface PreferencesAffichage {
  hauteurChampPx: number;
  espacementLibellePx: number;
}

interface Stocke extends PreferencesAffichage {
  personnaliseParUtilisateur: boolean;
  versionSchema: 2;
}

export const HAUTEUR_MIN = 40;
export const HAUTEUR_MAX = 56;
export const ECART_MIN = 2;
export const ECART_MAX = 16;

export const VARIABLE_HAUTEUR = "--korvel-field-height";
export const VARIABLE_ECART = "--korvel-label-gap";

const CLES: Readonly<Record<ClasseEcran, string>> = {
  normal: "korvel-form-affichage",
  telephone: "korvel-form-affichage-android",
};

export const DEFAUTS: Readonly<Record<ClasseEcran, PreferencesAffichage>> = {
  normal: { hauteurChampPx: 44, espacementLibellePx: 8 },
  telephone: { hauteurChampPx: 40, espacementLibellePx: 2 },
};

export const uniteAffichage = (classe: ClasseEcran) => (classe === "telephone" ? "dp" : "px");

export const cleAppareil = (classe: ClasseEcran) => CLES[classe];
export const cleCompte = (classe: ClasseEcran, compteId: string) => `${CLES[classe]}-${compteId}`;

const borner = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));

/** Both values brought within their bounds (a value that is not a number takes the default). */
export function bornerPreferences(
  p: { hauteurChampPx: unknown; espacementLibellePx: unknown },
  classe: ClasseEcran,
): PreferencesAffichage {
  const nombre = (x: unknown, defaut: number) =>
    typeof x === "number" && Number.isFinite(x) ? x : defaut;
  return {
    hauteurChampPx: borner(
      nombre(p.hauteurChampPx, DEFAUTS[classe].hauteurChampPx),
      HAUTEUR_MIN,
      HAUTEUR_MAX,
    ),
    espacementLibellePx: borner(
      nombre(p.espacementLibellePx, DEFAUTS[classe].espacementLibellePx),
      ECART_MIN,
      ECART_MAX,
    ),
  };
}

function analyser(brut: string | null): Record<string, unknown> | null {
  if (brut === null) return null;
  try {
    const x: unknown = JSON.parse(brut);
    return estObjet(x) ? x : null;
  } catch {
    return null;
  }
}

function ecrire(
  stockage: Stockage,
  classe: ClasseEcran,
  compteId: string | null,
  valeur: Stocke,
): void {
  const texte = JSON.stringify(valeur);
  stockage.ecrire(cleAppareil(classe), texte);
  if (compteId) stockage.ecrire(cleCompte(classe, compteId), texte);
}

/** The value in force: the account's, else the device's, else the class defaults. */
export function lirePreferencesAffichage(
  stockage: Stockage,
  classe: ClasseEcran,
  compteId: string | null,
): PreferencesAffichage {
  const brut =
    (compteId ? stockage.lire(cleCompte(classe, compteId)) : null) ??
    stockage.lire(cleAppareil(classe));
  if (brut === null) return { ...DEFAUTS[classe] };
  const objet = analyser(brut);
  if (!objet) return { ...DEFAUTS[classe] };
  const p = bornerPreferences(
    { hauteurChampPx: objet.hauteurChampPx, espacementLibellePx: objet.espacementLibellePx },
    classe,
  );
  // The normal-screen defaults once copied onto a phone give way to the phone's own.
  if (
    classe === "telephone" &&
    p.hauteurChampPx === 44 &&
    p.espacementLibellePx === 8 &&
    objet.personnaliseParUtilisateur !== true
  ) {
    const phone = { ...DEFAUTS.telephone };
    ecrire(stockage, classe, compteId, {
      ...phone,
      personnaliseParUtilisateur: false,
      versionSchema: 2,
    });
    return phone;
  }
  return p;
}

/** Stores the (bounded) values under the device key and the account key; returns them. */
export function enregistrerPreferencesAffichage(
  stockage: Stockage,
  classe: ClasseEcran,
  compteId: string | null,
  valeurs: PreferencesAffichage,
): PreferencesAffichage {
  const p = bornerPreferences(valeurs, classe);
  const precedent =
    analyser(compteId ? stockage.lire(cleCompte(classe, compteId)) : null) ??
    analyser(stockage.lire(cleAppareil(classe)));
  ecrire(stockage, classe, compteId, {
    ...p,
    personnaliseParUtilisateur: precedent?.personnaliseParUtilisateur === true,
    versionSchema: 2,
  });
  return p;
}

/** The two root style variables, in pixels. */
export function variablesRacine(p: PreferencesAffichage): Record<string, string> {
  return {
    [VARIABLE_HAUTEUR]: `${p.hauteurChampPx}px`,
    [VARIABLE_ECART]: `${p.espacementLibellePx}px`,
  };
}

export function appliquerVariables(
  p: PreferencesAffichage,
  racine: { style: { setProperty(nom: string, valeur: string): void } } | null = typeof document ===
  "undefined"
    ? null
    : document.documentElement,
): void {
  if (!racine) return;
  for (const [nom, valeur] of Object.entries(variablesRacine(p)))
    racine.style.setProperty(nom, valeur);
}
