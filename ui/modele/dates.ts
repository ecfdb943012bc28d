// Dates typed by users are stored as "JJ/MM/AAAA" text (29/11/2026), years 1900
// to 2100. These functions check, convert and mask that text; the date control
// of the record form is built on them.

export type ResultatDate = { valide: true; iso: string } | { valide: false; erreur: string };
export type ResultatSaisie = { valide: true } | { valide: false; erreur: string };

export const MESSAGE_FORMAT_DATE = "Format attendu : JJ/MM/AAAA (ex. 20/11/2026).";
export const MESSAGE_MOIS = "Le mois doit être compris entre 01 et 12.";
export const MESSAGE_ANNEE = "L'année doit être comprise entre 1900 et 2100.";
export const MESSAGE_JOUR = "Le jour doit être compris entre 01 et 31.";
export const MESSAGE_DATE_OBLIGATOIRE = "La date est obligatoire (format JJ/MM/AAAA).";
export const messageDateInexistante = (date: string) =>
  `La date ${date} n'existe pas dans le calendrier.`;

export const NOMS_MOIS = [
  "Janvier",
  "Février",
  "Mars",
  "Avril",
  "Mai",
  "Juin",
  "Juillet",
  "Août",
  "Septembre",
  "Octobre",
  "Novembre",
  "Décembre",
] as const;
export const JOURS_SEMAINE = ["Lu", "Ma", "Me", "Je", "Ve", "Sa", "Di"] as const;
export const PREMIERE_ANNEE_CALENDRIER = 1920;
export const DERNIERE_ANNEE_CALENDRIER = 2050;

const deux = (n: number) => String(n).padStart(2, "0");

/** Number of days of a month (1 to 12) in the Gregorian calendar. */
export function joursDansMois(annee: number, mois: number): number {
  return new Date(Date.UTC(annee, mois, 0)).getUTCDate();
}

/** Full check of "JJ/MM/AAAA"; gives the year-month-day text when valid. */
export function verifierDate(texte: string): ResultatDate {
  const date = texte.trim();
  const m = /^([0-9]{2})\/([0-9]{2})\/([0-9]{4})$/.exec(date);
  if (!m) return { valide: false, erreur: MESSAGE_FORMAT_DATE };
  const [jour, mois, annee] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (mois < 1 || mois > 12) return { valide: false, erreur: MESSAGE_MOIS };
  if (annee < 1900 || annee > 2100) return { valide: false, erreur: MESSAGE_ANNEE };
  if (jour < 1 || jour > joursDansMois(annee, mois)) {
    return { valide: false, erreur: messageDateInexistante(date) };
  }
  return { valide: true, iso: `${m[3]}-${m[2]}-${m[1]}` };
}

const DEBUT_ISO = /^([0-9]{4})-([0-9]{2})-([0-9]{2})/;

/** "2026-11-29…" gives "29/11/2026"; any other text comes back unchanged. */
export function depuisAnneeMoisJour(texte: string): string {
  const m = DEBUT_ISO.exec(texte.trim());
  return m ? `${m[3]}/${m[2]}/${m[1]}` : texte;
}

/** Today's local date as "JJ/MM/AAAA". */
export function aujourdhui(maintenant = new Date()): string {
  return `${deux(maintenant.getDate())}/${deux(maintenant.getMonth() + 1)}/${maintenant.getFullYear()}`;
}

/** A one-digit day or month followed by what was typed last: a separator. */
const PARTIE_COURTE_CLOSE = /(?:^|[^0-9])[0-9][^0-9]+$/;

/**
 * Display text of typed date text: digits only, slashes put in as they come.
 * A separator typed right after a one-digit day or month ("5/", "15/1/")
 * pads that part with a zero, so "15/1/2026" typed as people write it gives
 * 15/01/2026 and never 15/12/026.
 */
export function masquerDate(texte: string): string {
  if (DEBUT_ISO.test(texte.trim())) return depuisAnneeMoisJour(texte);
  let tous = texte.replace(/[^0-9]/g, "");
  if ((tous.length === 1 || tous.length === 3) && PARTIE_COURTE_CLOSE.test(texte)) {
    tous = `${tous.slice(0, -1)}0${tous.slice(-1)}`;
  }
  const chiffres = tous.slice(0, 8);
  if (chiffres.length <= 2) return chiffres;
  if (chiffres.length <= 4) return `${chiffres.slice(0, 2)}/${chiffres.slice(2)}`;
  return `${chiffres.slice(0, 2)}/${chiffres.slice(2, 4)}/${chiffres.slice(4)}`;
}

/** Day, month and year in the order people write them, with any usual separator or none. */
const DATE_ECRITE = /^([0-9]{1,2})\s*[/.\-\s]\s*([0-9]{1,2})\s*[/.\-\s]\s*([0-9]{4})$/;
const DATE_SANS_SEPARATEUR = /^([0-9]{2})([0-9]{2})([0-9]{4})$/;
/** Year first, as a system or a spreadsheet writes it. */
const DATE_ANNEE_DABORD = /^([0-9]{4})\s*[/.\-]\s*([0-9]{1,2})\s*[/.\-]\s*([0-9]{1,2})$/;

/**
 * Text that arrived in one go (a paste, a drop, an autofill) read as a whole:
 * a date written any usual way gives "JJ/MM/AAAA" ("15/1/2026", "15-01-2026",
 * "15012026", "2026-01-15" all give 15/01/2026); anything else stays as it
 * came, with the field's message, so the field never shows a different date.
 */
export function lireDateEntiere(
  texte: string,
  obligatoire: boolean,
): { texte: string; verification: ResultatSaisie } {
  const net = texte.trim();
  const jourDabord = DATE_ECRITE.exec(net) ?? DATE_SANS_SEPARATEUR.exec(net);
  const anneeDabord = DATE_ANNEE_DABORD.exec(net);
  const parties = jourDabord
    ? [jourDabord[1], jourDabord[2], jourDabord[3]]
    : anneeDabord && [anneeDabord[3], anneeDabord[2], anneeDabord[1]];
  const lu = parties
    ? parties.map((partie, i) => (i < 2 ? partie!.padStart(2, "0") : partie)).join("/")
    : net === ""
      ? ""
      : texte;
  return { texte: lu, verification: verifierDateSortie(lu, obligatoire) };
}

/**
 * What the date field holds after an input. Keys typed one at a time into
 * text of the mask's own form go through the mask (`masque`: the caret then
 * follows the digits); a paste or an autofill (`enBloc`), or an edit of text
 * kept as it came (not of the mask's form, such as a pasted "15/1/26"), is
 * read whole, so mending the year of "15/1/26" gives 15/01/2026 and never
 * lets the mask shift its digits into another date.
 */
export function lireSaisieDate(
  precedent: string,
  texte: string,
  enBloc: boolean,
  obligatoire: boolean,
): { texte: string; verification: ResultatSaisie; masque: boolean } {
  if (enBloc || masquerDate(precedent) !== precedent) {
    return { ...lireDateEntiere(texte, obligatoire), masque: false };
  }
  const masque = masquerDate(texte);
  return {
    texte: masque,
    verification: verifierDateProgressive(masque, obligatoire),
    masque: true,
  };
}

/** Check while typing: flags what is already wrong, lets an unfinished date through. */
export function verifierDateProgressive(texte: string, obligatoire: boolean): ResultatSaisie {
  const date = texte.trim();
  if (date === "") {
    return obligatoire ? { valide: false, erreur: MESSAGE_DATE_OBLIGATOIRE } : { valide: true };
  }
  const chiffres = date.replace(/[^0-9]/g, "");
  if (chiffres.length >= 2) {
    const jour = Number(chiffres.slice(0, 2));
    if (jour < 1 || jour > 31) return { valide: false, erreur: MESSAGE_JOUR };
  }
  if (chiffres.length >= 4) {
    const mois = Number(chiffres.slice(2, 4));
    if (mois < 1 || mois > 12) return { valide: false, erreur: MESSAGE_MOIS };
  }
  if (date.length === 10) {
    const complet = verifierDate(date);
    if (!complet.valide) return complet;
  }
  return { valide: true };
}

/** Check on leaving the input: empty is an error only when required. */
export function verifierDateSortie(texte: string, obligatoire: boolean): ResultatSaisie {
  if (texte.trim() === "") {
    return obligatoire ? { valide: false, erreur: MESSAGE_DATE_OBLIGATOIRE } : { valide: true };
  }
  const complet = verifierDate(texte);
  return complet.valide ? { valide: true } : complet;
}

/** Blank cells before the 1st of a month in a Monday-first grid. */
export function casesVidesAvantMois(annee: number, mois: number): number {
  return (new Date(Date.UTC(annee, mois - 1, 1)).getUTCDay() + 6) % 7;
}

/** The characters a double tap selects for the caret position: day, month or year. */
export function segmentSousCurseur(position: number): [number, number] {
  if (position <= 2) return [0, 2];
  if (position <= 5) return [3, 5];
  return [6, 10];
}
