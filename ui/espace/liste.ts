// The list of a module: which records are shown (status filter, search, sort),
// the selection, the count line, the phone columns with their short headings and
// the phone total line. Plain functions over records and the module definition.

import {
  aDesEcheances,
  delaiDuModule,
  FILTRE_IMPAYEES_ECHUES,
  joursDeRetard,
} from "../modele/echeances";
import {
  evaluerIndicateurs,
  formatMontant,
  regleMontantAffichage,
  regleMontantCompact,
  type Champ,
  type DefinitionModule,
  type IndicateurEvalue,
  type Valeurs,
} from "../modele/modele";
import { valeursLisibles } from "../modele/valeurs";

export const FILTRE_TOUS = "TOUS";
export type Sens = "asc" | "desc";

export interface EtatListe {
  recherche: string;
  filtreStatut: string;
  triColonne: string | null;
  triSens: Sens;
  scrollY: number;
}

export function etatListeInitial(module: DefinitionModule): EtatListe {
  return {
    recherche: "",
    filtreStatut: FILTRE_TOUS,
    triColonne: module.triDefaut.colonne,
    triSens: module.triDefaut.sens,
    scrollY: 0,
  };
}

/**
 * The list state of each module, kept in memory for as long as the application
 * runs: reopening a module brings back its search, filter, sort and scroll.
 */
export class MemoireListes {
  private readonly etats = new Map<string, EtatListe>();
  lire(module: DefinitionModule): EtatListe {
    return { ...(this.etats.get(module.id) ?? etatListeInitial(module)) };
  }
  ecrire(moduleId: string, etat: EtatListe): void {
    this.etats.set(moduleId, { ...etat });
  }
}

export const memoireListes = new MemoireListes();

// ---------------------------------------------------------------- search

/** Accents and case removed, trimmed: "  Règlement " gives "reglement". */
export function normaliser(texte: string): string {
  return texte
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim();
}

const texte = (v: unknown) => (v === null || v === undefined ? "" : String(v));

const textesRecherche = new WeakMap<object, string>();

/** The normalised text of every value of a record, system fields included (kept per record). */
export function texteRecherche(enregistrement: Valeurs): string {
  let t = textesRecherche.get(enregistrement);
  if (t === undefined) {
    t = normaliser(Object.values(enregistrement).map(texte).join(" "));
    textesRecherche.set(enregistrement, t);
  }
  return t;
}

/**
 * Text reduced to words for the search: accents and case as `normaliser`,
 * punctuation and hyphens as spaces, digit groups of three joined to the
 * digits before them ("260 000" reads 260000, as amounts are stored).
 */
export function motsRecherche(texte: string): string {
  return motsDuNormalise(normaliser(texte));
}

/** `motsRecherche` of a text already through `normaliser`. */
const motsDuNormalise = (normalise: string) =>
  normalise
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .replace(/(\d) (?=\d{3}(?!\d))/g, "$1")
    .trim();

const motsEnregistrements = new WeakMap<object, string>();

/** The words of every value of a record, values kept apart (kept per record). */
function motsEnregistrement(enregistrement: Valeurs): string {
  let t = motsEnregistrements.get(enregistrement);
  if (t === undefined) {
    // one pass of `normaliser` over every value (a NUL between them, which it
    // leaves alone), then the words of each value apart
    t = normaliser(Object.values(enregistrement).map(texte).join("\u0000"))
      .split("\u0000")
      .map(motsDuNormalise)
      .join(" | ");
    motsEnregistrements.set(enregistrement, t);
  }
  return t;
}

/** Gives the event loop back between two slices of work. */
const pauseTache = () => new Promise<void>((fin) => setTimeout(fin, 0));

/**
 * Works out ahead, a slice of a few milliseconds at a time, the search text
 * and words of every record of a list, so that the first keystroke that
 * narrows a long list finds them kept instead of building them all at once.
 * Stops as soon as `arrete()` says so (the list was replaced or closed).
 */
export async function preparerRecherche(
  enregistrements: readonly Valeurs[],
  arrete: () => boolean,
  pause: () => Promise<void> = pauseTache,
  budgetMs = 8,
): Promise<void> {
  let i = 0;
  while (i < enregistrements.length) {
    await pause();
    if (arrete()) return;
    const debut = performance.now();
    do {
      const e = enregistrements[i++]!;
      texteRecherche(e);
      motsEnregistrement(e);
    } while (i < enregistrements.length && performance.now() - debut < budgetMs);
  }
}

/**
 * Whether a record answers a search: the typed text as it stands (as always),
 * or each of its space-separated terms somewhere in the record, in any order.
 * A term keeps its own order ("agence-bancaire" is those two words together).
 */
export function repondA(enregistrement: Valeurs, recherche: string): boolean {
  const requete = normaliser(recherche);
  if (requete === "" || texteRecherche(enregistrement).includes(requete)) return true;
  const termes = requete
    .replace(/(\d)[\s\u00a0\u202f]+(?=\d{3}(?!\d))/g, "$1")
    .split(/[\s\u00a0\u202f]+/)
    .map(motsRecherche)
    .filter(Boolean);
  if (termes.length === 0) return false;
  const contenu = motsEnregistrement(enregistrement);
  return termes.every((t) => contenu.includes(t));
}

// ---------------------------------------------------------------- sort

const collation = new Intl.Collator("fr");

const DATE_SAISIE = /^(\d{2})\/(\d{2})\/(\d{4})$/;

function lireNombreTri(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : 0;
  const t = texte(v).trim();
  if (t === "") return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

type Comparateur = (a: Valeurs, b: Valeurs) => number;

/** How one column compares two records: numbers, dates by year-month-day, else French collation. */
export function comparateurColonne(champ: Champ | undefined, cle: string): Comparateur {
  if (champ && (regleMontantAffichage(champ) || champ.type === "entier" || champ.type === "taux")) {
    return (a, b) => lireNombreTri(a[cle]) - lireNombreTri(b[cle]);
  }
  if (champ?.type === "date") {
    const cleDate = (v: unknown) => {
      const t = texte(v);
      const m = DATE_SAISIE.exec(t);
      return m ? `${m[3]}-${m[2]}-${m[1]}` : t;
    };
    return (a, b) => {
      const x = cleDate(a[cle]);
      const y = cleDate(b[cle]);
      return x < y ? -1 : x > y ? 1 : 0;
    };
  }
  return (a, b) => collation.compare(texte(a[cle]), texte(b[cle]));
}

/** A stable sort of the records; equal records keep their given order. */
export function trier<T extends Valeurs>(
  module: DefinitionModule,
  enregistrements: readonly T[],
  colonne: string | null,
  sens: Sens,
): T[] {
  if (!colonne) return [...enregistrements];
  const compare = comparateurColonne(
    module.champs.find((c) => c.cle === colonne),
    colonne,
  );
  const signe = sens === "desc" ? -1 : 1;
  return enregistrements
    .map((e, i) => ({ e, i }))
    .sort((a, b) => signe * compare(a.e, b.e) || a.i - b.i)
    .map((x) => x.e);
}

/** Clicking a heading: the sort column switches direction, another column sorts ascending. */
export function basculerTri(
  etat: Pick<EtatListe, "triColonne" | "triSens">,
  colonne: string,
): Pick<EtatListe, "triColonne" | "triSens"> {
  if (etat.triColonne === colonne) {
    return { triColonne: colonne, triSens: etat.triSens === "asc" ? "desc" : "asc" };
  }
  return { triColonne: colonne, triSens: "asc" };
}

// ---------------------------------------------------------------- displayed records

export function filtrer<T extends Valeurs>(
  module: DefinitionModule,
  enregistrements: readonly T[],
  filtreStatut: string,
  recherche: string,
  maintenant: Date = new Date(),
): T[] {
  const avecStatut = module.champs.some((c) => c.type === "statut");
  if (filtreStatut === FILTRE_IMPAYEES_ECHUES && aDesEcheances(module)) {
    const delai = delaiDuModule(module);
    return enregistrements.filter(
      (e) => joursDeRetard(e, maintenant, delai) > 0 && repondA(e, recherche),
    );
  }
  return enregistrements.filter(
    (e) =>
      (!avecStatut || filtreStatut === FILTRE_TOUS || texte(e.statut) === filtreStatut) &&
      repondA(e, recherche),
  );
}

/** Status filter, then search, then sort. */
export function enregistrementsAffiches<T extends Valeurs>(
  module: DefinitionModule,
  enregistrements: readonly T[],
  etat: Pick<EtatListe, "recherche" | "filtreStatut" | "triColonne" | "triSens">,
): T[] {
  const filtres = filtrer(module, enregistrements, etat.filtreStatut, etat.recherche);
  return trier(module, filtres, etat.triColonne, etat.triSens);
}

/** Newest change first, as loaded. */
export function parModificationDecroissante<T extends Valeurs>(enregistrements: readonly T[]): T[] {
  return enregistrements
    .map((e, i) => ({ e, i, m: texte(e.modifie_le) }))
    .sort((a, b) => (a.m < b.m ? 1 : a.m > b.m ? -1 : a.i - b.i))
    .map((x) => x.e);
}

/** Records of the current data space: training records only in training mode. */
export function dansEspaceDonnees<T extends Valeurs>(
  enregistrements: readonly T[],
  formation: boolean,
): T[] {
  return enregistrements.filter((e) => (e.est_formation === true) === formation);
}

/**
 * The records a list shows from a stored table: those of the data space,
 * each readable whatever was stored in it.
 */
export function lignesDeTable<T extends Valeurs>(
  enregistrements: readonly T[],
  formation: boolean,
): T[] {
  return dansEspaceDonnees(enregistrements, formation).map(valeursLisibles);
}

// ---------------------------------------------------------------- heading line, indicators

export const estExemple = (e: Valeurs) => e.est_exemple === true;

export function ligneCompte(affiches: readonly Valeurs[], peutEcrire: boolean): string {
  const n = affiches.length;
  let ligne = `${n} ${n > 1 ? "éléments" : "élément"}`;
  if (n > 0 && affiches.every(estExemple)) ligne += " (exemples)";
  if (!peutEcrire) ligne += " · Lecture seule";
  return ligne;
}

/** Indicators on the displayed records that are not examples, or on all when that leaves none. */
export function indicateursListe(
  module: DefinitionModule,
  affiches: readonly Valeurs[],
  devise: string,
): IndicateurEvalue[] {
  const reels = affiches.filter((e) => !estExemple(e));
  return evaluerIndicateurs(module, reels.length > 0 ? reels : affiches, devise);
}

// ---------------------------------------------------------------- selection

export function toutEstSelectionne(selection: ReadonlySet<string>, affiches: readonly Valeurs[]) {
  return affiches.length > 0 && selection.size === affiches.length;
}

/** "Tout sélectionner": clears when ticked, otherwise selects exactly the displayed records. */
export function basculerToutSelectionner(
  selection: ReadonlySet<string>,
  affiches: readonly Valeurs[],
): Set<string> {
  if (toutEstSelectionne(selection, affiches)) return new Set();
  return new Set(affiches.map((e) => texte(e.id)));
}

export function basculerSelection(selection: ReadonlySet<string>, id: string): Set<string> {
  const nouvelle = new Set(selection);
  if (nouvelle.has(id)) nouvelle.delete(id);
  else nouvelle.add(id);
  return nouvelle;
}

// ---------------------------------------------------------------- phone columns

export type Alignement = "left" | "center" | "right";

export interface ColonneTelephone {
  cle: string;
  titre: string;
  alignement: Alignement;
  estMontant: boolean;
}

/** Short heading of a phone column. */
export function titreCourt(libelle: string): string {
  const t = libelle
    .replace(/\s*\([^)]*\)/g, "")
    .replace(/\s+/g, " ")
    .trim();
  const bas = t.toLowerCase();
  if (bas.startsWith("numéro") || bas.startsWith("numero") || bas.includes("n°")) return "Réf.";
  if (bas.startsWith("date")) return "Date";
  if (t.length <= 13) return t;
  const premier = t.split(" ")[0]!;
  if (premier.length >= 4 && premier.length <= 13) return premier;
  return t.slice(0, 12);
}

export function champDe(module: DefinitionModule, cle: string): Champ | undefined {
  return module.champs.find((c) => c.cle === cle);
}

/** The three columns of the phone list: first column, ordinary ones, amount, then status. */
export function colonnesTelephone(module: DefinitionModule, c = 3): ColonneTelephone[] {
  const colonnes = module.colonnes.length
    ? [...module.colonnes]
    : module.champs.slice(0, c).map((ch) => ch.cle);
  const champ = (cle: string) => champDe(module, cle);
  const s = colonnes.find((cle) => champ(cle)?.type === "statut");
  const a = colonnes.slice(1).find((cle) => {
    const ch = champ(cle);
    return ch !== undefined && regleMontantCompact(ch);
  });
  const place = s !== undefined ? c - 1 : c;
  const liste: string[] = [];
  for (const cle of colonnes) {
    if (liste.length >= place) break;
    if (cle === s || cle === a) continue;
    liste.push(cle);
  }
  if (a !== undefined) {
    if (liste.length < place) liste.push(a);
    else if (!liste.includes(a)) {
      if (liste.length >= 2) liste[liste.length - 1] = a;
      else liste.push(a);
    }
  }
  if (s !== undefined) liste.push(s);
  return liste.map((cle) => {
    const ch = champ(cle);
    const estMontant = ch !== undefined && regleMontantCompact(ch);
    let alignement: Alignement = "left";
    if (estMontant || ch?.type === "entier" || ch?.type === "taux") alignement = "right";
    else if (ch?.type === "statut" || ch?.type === "date") alignement = "center";
    return { cle, titre: titreCourt(ch?.libelle ?? cle), alignement, estMontant };
  });
}

/** The phone total line: "Total (n)" and the sum of every amount column, or null. */
export function ligneTotalTelephone(
  colonnes: readonly ColonneTelephone[],
  affiches: readonly Valeurs[],
  devise: string,
): string[] | null {
  if (affiches.length === 0 || !colonnes.some((c) => c.estMontant)) return null;
  return colonnes.map((c, i) => {
    if (c.estMontant) {
      let somme = 0;
      for (const e of affiches) {
        const v = e[c.cle];
        const n =
          typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
        if (Number.isFinite(n)) somme += n;
      }
      return formatMontant(Math.round(somme * 100) / 100, devise);
    }
    return i === 0 ? `Total (${affiches.length})` : "";
  });
}

/** Columns of the desktop table: the first six. */
export function colonnesBureau(module: DefinitionModule): string[] {
  return module.colonnes.slice(0, 6);
}

/**
 * The view's titles: `coque` is reported to the shell (the module name on the
 * list, "Fiche — {objet}", "Nouveau — {objet}", "Modifier — {objet}"); `barre`
 * is the phone context bar's shorter form with a middle dot.
 */
export function titresVue(
  module: Pick<DefinitionModule, "nom" | "objetCentral">,
  vue: "liste" | "fiche" | "formulaire",
  edition: boolean,
): { coque: string; barre: string } {
  if (vue === "liste") return { coque: module.nom, barre: module.nom };
  const mot = vue === "fiche" ? "Fiche" : edition ? "Modifier" : "Nouveau";
  return { coque: `${mot} — ${module.objetCentral}`, barre: `${mot} · ${module.objetCentral}` };
}
