// Arithmetic of the on-screen A4 viewer: sheet size, pages of rows, zoom modes
// and steps, and the status line. No DOM here.

import { FORMATS, type Orientation } from "./formats";

export type ModeZoom = "width" | "page" | "manual";

export interface Taille {
  largeur: number;
  hauteur: number;
}

/** A4 at 96 px per inch. */
export function tailleFeuille(orientation: Orientation): Taille {
  return orientation === "portrait"
    ? { largeur: 794, hauteur: 1123 }
    : { largeur: 1123, hauteur: 794 };
}

export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 2;
export const PAS_ZOOM = 0.12;
/** A fitted zoom closer than this to the current one leaves it as it is. */
export const TOLERANCE_ZOOM = 0.004;

const arrondir = (x: number, decimales: number) => {
  const f = 10 ** decimales;
  return Math.round(x * f) / f;
};
const borner = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/**
 * Below this stage width (a phone) the sheet fits edge to edge: one pixel is
 * kept so the rounded-up frame never overflows the stage.
 */
export const SCENE_ETROITE = 640;

/** The zoom that fits the sheet into the stage, for the `width` and `page` modes. */
export function zoomAjuste(
  mode: Exclude<ModeZoom, "manual">,
  scene: Taille,
  feuille: Taille,
  hauteurContenu = 0,
): number {
  const marge = scene.largeur < SCENE_ETROITE ? 1 : 20;
  const disponibleL = Math.max(240, scene.largeur - marge);
  const disponibleH = Math.max(240, scene.hauteur - marge);
  const hauteur = Math.max(feuille.hauteur, hauteurContenu);
  const parLargeur = disponibleL / feuille.largeur;
  const brut =
    mode === "width" ? Math.min(1, parLargeur) : Math.min(1, parLargeur, disponibleH / hauteur);
  return borner(arrondir(brut, 4));
}

/** The zoom kept after a fit: the fitted one only when it differs enough. */
export const zoomApresAjustement = (actuel: number, ajuste: number) =>
  Math.abs(ajuste - actuel) > TOLERANCE_ZOOM ? ajuste : actuel;

/**
 * A double tap on the page: a fitted page shows at full size (readable on a
 * phone, moved around with a finger), anything else goes back to the width.
 */
export const zoomDoubleTouche = (mode: ModeZoom, zoom: number): { mode: ModeZoom; zoom: number } =>
  mode !== "manual" || zoom < 1 ? { mode: "manual", zoom: 1 } : { mode: "width", zoom };

/** "−" (sens -1) and "+" (sens +1). */
export const zoomPas = (actuel: number, sens: 1 | -1) =>
  borner(arrondir(actuel + sens * PAS_ZOOM, 3));

/** "85 %". */
export const texteZoom = (zoom: number) => `${Math.round(zoom * 100)} %`;

/** Size of the frame around the scaled sheet, rounded up. */
export const tailleCadre = (feuille: Taille, zoom: number): Taille => ({
  largeur: Math.ceil(feuille.largeur * zoom),
  hauteur: Math.ceil(feuille.hauteur * zoom),
});

export const lignesParPage = (orientation: Orientation) =>
  FORMATS[orientation].lignesParPageVisionneuse;

/** The body rows cut into pages of 16 (portrait) or 10 (landscape); always at least one page. */
export function paginer<T>(lignes: readonly T[], orientation: Orientation): T[][] {
  const taille = lignesParPage(orientation);
  const pages: T[][] = [];
  for (let debut = 0; debut < lignes.length; debut += taille) {
    pages.push(lignes.slice(debut, debut + taille));
  }
  return pages.length > 0 ? pages : [[]];
}

export const nombrePages = (nombreLignes: number, orientation: Orientation) =>
  Math.max(1, Math.ceil(nombreLignes / lignesParPage(orientation)));

/** A page number kept within 1 … pages. */
export const pageBornee = (page: number, pages: number) =>
  Math.min(Math.max(1, Math.trunc(page) || 1), Math.max(1, pages));

export type ActionEnCours = "impression" | "enregistrement" | "partage" | null;

/** The viewer's own text while it works, else its last share result, else the owner's message. */
export function texteStatut(
  action: ActionEnCours,
  orientationCourte: string,
  resultatPartage: string | null,
  messageProprietaire: string | undefined,
): string {
  if (action === "impression") return `Ouverture de la boîte d'impression A4 ${orientationCourte}…`;
  if (action === "enregistrement") return `Enregistrement du PDF A4 ${orientationCourte}…`;
  if (action === "partage") return "Préparation du partage PDF…";
  return resultatPartage ?? messageProprietaire ?? "";
}

/** File name of a PDF shared from the viewer when its owner gives none. */
export const nomPartageParDefaut = (orientation: Orientation) =>
  `document-korvel-${orientation}.pdf`;
