// The shape of a record's values as its module defines them: what a record
// received from elsewhere must hold to be stored, and a record as the screens
// may read it whatever is stored.

import { verifierDate } from "./dates";
import { erreurNombre, type Champ, type DefinitionModule, type Valeurs } from "./modele";

/** The longest text of a one-line field (name, code, option). */
export const LONGUEUR_MAX_TEXTE = 500;
/** The longest text of a note field, and of a member no field defines. */
export const LONGUEUR_MAX_NOTE = 5000;

const estTexteCourt = (c: Champ) => c.type !== "textarea";

const longueurMax = (c: Champ) => (estTexteCourt(c) ? LONGUEUR_MAX_TEXTE : LONGUEUR_MAX_NOTE);

export const messageTypeChamp = (libelle: string, attendu: string) =>
  `Valeur refusée pour « ${libelle} » : ${attendu} attendu.`;
export const messageTexteTropLong = (libelle: string, max: number) =>
  `Texte trop long pour « ${libelle} » : ${max} caractères au plus.`;
export const messageOption = (libelle: string) =>
  `Valeur refusée pour « ${libelle} » : elle n'est pas dans la liste proposée.`;

const estVide = (v: unknown) => v === undefined || v === null || v === "";

/** Why one field's value does not fit its definition, or null. */
function erreurChamp(c: Champ, v: unknown): string | null {
  if (v === undefined || v === null) return null;
  switch (c.type) {
    case "entier":
    case "montant":
    case "taux":
      // As the form keeps it: a number, or the text typed when the form reads it as one.
      if (typeof v === "string") {
        if (v.length > LONGUEUR_MAX_TEXTE)
          return messageTexteTropLong(c.libelle, LONGUEUR_MAX_TEXTE);
        return erreurNombre(c, v);
      }
      if (typeof v !== "number" || !Number.isFinite(v))
        return messageTypeChamp(c.libelle, "un nombre");
      return erreurNombre(c, v);
    case "calcule":
      return v === "" || (typeof v === "number" && Number.isFinite(v))
        ? null
        : messageTypeChamp(c.libelle, "un nombre");
    default:
      if (typeof v !== "string") return messageTypeChamp(c.libelle, "un texte");
      if (v.length > longueurMax(c)) return messageTexteTropLong(c.libelle, longueurMax(c));
      if (v === "") return null;
      if (c.type === "date") {
        const lu = verifierDate(v);
        return lu.valide ? null : `« ${c.libelle} » : ${lu.erreur}`;
      }
      if ((c.type === "select" || c.type === "statut") && !(c.options ?? []).includes(v)) {
        return messageOption(c.libelle);
      }
      return null;
  }
}

/**
 * Why a record's values do not fit its module (the first refusal, in French),
 * or null. A member no field defines holds text (of a note's length at most),
 * a number, a yes/no or nothing.
 */
export function erreurValeurs(module: DefinitionModule, valeurs: Valeurs): string | null {
  // Fields a view hides (the VAT fields of an organisation not subject) keep their type.
  const champs = new Map([...module.champs, ...(module.champsCaches ?? [])].map((c) => [c.cle, c]));
  for (const [cle, v] of Object.entries(valeurs)) {
    const c = champs.get(cle);
    const erreur = c
      ? erreurChamp(c, v)
      : estVide(v) || typeof v === "number" || typeof v === "boolean"
        ? null
        : typeof v !== "string"
          ? messageTypeChamp(cle, "un texte ou un nombre")
          : v.length > LONGUEUR_MAX_NOTE
            ? messageTexteTropLong(cle, LONGUEUR_MAX_NOTE)
            : null;
    if (erreur) return erreur;
  }
  return null;
}

const estSimple = (v: unknown) => v === null || (typeof v !== "object" && typeof v !== "function");

/**
 * The record as the screens read it: a value of a field that is neither
 * text, number, yes/no nor empty (stored before such values were refused,
 * or written by hand) reads as empty text, so a list, a search or a sheet
 * never fails on it. The same record comes back when nothing is odd.
 */
export function valeursLisibles<T extends Valeurs>(e: T): T {
  const odd = Object.keys(e).filter((cle) => !estSimple(e[cle]));
  if (odd.length === 0) return e;
  const copie: Valeurs = { ...e };
  for (const cle of odd) copie[cle] = "";
  return copie as T;
}
