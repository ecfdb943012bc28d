// Form layout. On wide screens every field gets a width class, fields are packed
// into rows, short last rows are balanced, and each row is shared out in whole
// percentages. On phones fields that fit pair up two by two on one line.

import { presentationChamp, DEVISE_DEFAUT, type Champ } from "../modele/modele";

export type ClasseLargeur = "pleine_largeur" | "etendu" | "genereux" | "modere" | "compact";
export type ColonneTelephone = "half" | "full";

export const POIDS: Record<ClasseLargeur, number> = {
  pleine_largeur: 100,
  etendu: 40,
  genereux: 30,
  modere: 20,
  compact: 10,
};

export interface PlaceChamp {
  cle: string;
  classe: ClasseLargeur;
  ligne: number;
  pourcentage: number;
}

const contientUn = (texte: string, morceaux: readonly string[]) =>
  morceaux.some((m) => texte.includes(m));

/** The width class of a field, first matching test wins. */
export function classeLargeur(champ: Champ): ClasseLargeur {
  const { cle, type } = champ;
  if (type === "textarea") return "pleine_largeur";
  if (["seuil_alerte", "quantite", "quantite_stock"].includes(cle) || cle.startsWith("nb_")) {
    return "compact";
  }
  if (type === "entier" && !contientUn(cle, ["surface", "montant", "prix", "cout", "valeur"])) {
    return "compact";
  }
  if (type === "taux") return "compact";
  if (type === "date" || type === "montant" || type === "calcule" || type === "statut") {
    return "modere";
  }
  if (cle.startsWith("code_") || cle.startsWith("numero_") || type === "reference") return "modere";
  if (type === "select") {
    const longest = Math.max(0, ...(champ.options ?? []).map((o) => o.length));
    return longest > 24 ? "genereux" : "modere";
  }
  if (contientUn(cle, ["designation", "libelle", "nom_client"])) return "etendu";
  if (cle.includes("surface")) return "modere";
  if (champ.court) return "modere";
  return "genereux";
}

interface Element {
  cle: string;
  poids: number;
}

const total = (ligne: readonly Element[]) => ligne.reduce((s, e) => s + e.poids, 0);

/** Packs weighted fields into rows of at most 100 and 4 fields; weight 100 stands alone. */
export function emballer(elements: readonly Element[]): Element[][] {
  const lignes: Element[][] = [];
  let courante: Element[] = [];
  const fermer = () => {
    if (courante.length > 0) lignes.push(courante);
    courante = [];
  };
  for (const e of elements) {
    if (e.poids >= 100) {
      fermer();
      lignes.push([e]);
      continue;
    }
    if (courante.length > 0 && (total(courante) + e.poids > 100 || courante.length >= 4)) fermer();
    courante.push(e);
  }
  fermer();
  return lignes;
}

/** A lone small field joins the row above, or takes the last field of that row as a partner. */
export function equilibrer(lignes: Element[][]): Element[][] {
  const resultat = lignes.map((l) => [...l]);
  let i = 1;
  while (i < resultat.length) {
    const ligne = resultat[i]!;
    const precedente = resultat[i - 1]!;
    const seul = ligne.length === 1 && ligne[0]!.poids <= 30;
    if (seul && precedente[0]!.poids < 100) {
      if (precedente.length < 4 && total(precedente) + ligne[0]!.poids <= 115) {
        precedente.push(ligne[0]!);
        resultat.splice(i, 1);
        continue;
      }
      if (precedente.length >= 2) {
        ligne.unshift(precedente.pop()!);
        continue;
      }
    }
    i++;
  }
  return resultat;
}

/** Whole percentages of one row, summing to 100 wherever that can be reached. */
export function pourcentages(poids: readonly number[]): number[] {
  if (poids.length === 0) return [];
  if (poids.length === 1) return [100];
  const somme = poids.reduce((s, w) => s + w, 0);
  if (somme === 100) return [...poids];
  const exacts = poids.map((w) => (w * 100) / somme);
  const parts = exacts.map((x) => Math.max(10, Math.floor(x)));
  let reste = 100 - parts.reduce((s, p) => s + p, 0);
  if (reste > 0) {
    const ordre = poids
      .map((w, i) => ({ i, w, frac: exacts[i]! - Math.floor(exacts[i]!) }))
      .sort((a, b) => b.frac - a.frac || b.w - a.w || a.i - b.i)
      .map((x) => x.i);
    for (let k = 0; reste > 0; k = (k + 1) % ordre.length, reste--) parts[ordre[k]!]!++;
  } else if (reste < 0) {
    const ordre = parts
      .map((p, i) => ({ i, p }))
      .sort((a, b) => b.p - a.p || a.i - b.i)
      .map((x) => x.i);
    for (let pas = 0, k = 0; reste < 0 && pas < 4 * parts.length; pas++) {
      const i = ordre[k]!;
      k = (k + 1) % ordre.length;
      if (parts[i]! <= 10) continue;
      parts[i]!--;
      reste++;
    }
  }
  return parts;
}

/** Class, row and percentage of every field for screens at least 768 pixels wide. */
export function dispositionLarge(champs: readonly Champ[]): PlaceChamp[] {
  const classes = new Map(champs.map((c) => [c.cle, classeLargeur(c)]));
  const lignes = equilibrer(
    emballer(champs.map((c) => ({ cle: c.cle, poids: POIDS[classes.get(c.cle)!] }))),
  );
  const places = new Map<string, PlaceChamp>();
  lignes.forEach((ligne, numero) => {
    const parts = pourcentages(ligne.map((e) => e.poids));
    ligne.forEach((e, j) => {
      places.set(e.cle, {
        cle: e.cle,
        classe: classes.get(e.cle)!,
        ligne: numero,
        pourcentage: parts[j]!,
      });
    });
  });
  return champs.map((c) => places.get(c.cle)!);
}

// ---------------------------------------------------------------- phones

const LARGEURS: readonly [RegExp, number][] = [
  [/[MW@#%]/, 0.92],
  [/[A-ZÀÂÄÇÉÈÊËÎÏÔÖÙÛÜ]/, 0.68],
  [/[mw]/, 0.78],
  [/[il1!.,;:'’|()[\] ]/, 0.32],
  [/[frtj\-/]/, 0.42],
];

/** Estimated width of a label in em-like units, rounded to 2 decimals. */
export function largeurEstimee(texte: string): number {
  let somme = 0;
  for (const caractere of texte) {
    somme += LARGEURS.find(([motif]) => motif.test(caractere))?.[1] ?? 0.56;
  }
  return Math.round(somme * 100) / 100;
}

export const LARGEUR_DEMI_LIGNE = 8.6;

/** Whether a field may take half a phone line. */
export function peutEtreDemi(champ: Champ, devise: string = DEVISE_DEFAUT): boolean {
  const { type } = champ;
  if (type === "reference" || type === "textarea") return false;
  const parType =
    ["date", "montant", "entier", "taux", "calcule", "statut"].includes(type) ||
    (type === "select" && (champ.options ?? []).every((o) => o.length <= 20)) ||
    (type === "texte" && champ.court === true);
  if (!parType) return false;
  return largeurEstimee(presentationChamp(champ, devise).libelleAffiche) <= LARGEUR_DEMI_LIGNE;
}

/** `half` or `full` for every field on screens at most 639 pixels wide. */
export function dispositionTelephone(
  champs: readonly Champ[],
  devise: string = DEVISE_DEFAUT,
): Map<string, ColonneTelephone> {
  const resultat = new Map<string, ColonneTelephone>();
  let enAttente: string | null = null;
  for (const champ of champs) {
    if (peutEtreDemi(champ, devise)) {
      if (enAttente === null) enAttente = champ.cle;
      else {
        resultat.set(enAttente, "half");
        resultat.set(champ.cle, "half");
        enAttente = null;
      }
    } else {
      if (enAttente !== null) resultat.set(enAttente, "full");
      enAttente = null;
      resultat.set(champ.cle, "full");
    }
  }
  if (enAttente !== null) resultat.set(enAttente, "full");
  return resultat;
}

export type ClasseEcran = "telephone" | "moyen" | "large";

/** Which of the three form layouts a window width uses. */
export function classeEcranFormulaire(largeur: number): ClasseEcran {
  if (largeur <= 639) return "telephone";
  if (largeur < 768) return "moyen";
  return "large";
}
