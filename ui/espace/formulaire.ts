// The record form's rules: drafts of new records, the contract rate copied into
// an invoice, validation with its messages, and quick creation of a referenced
// record. No DOM here; the form component calls these.

import { codeEnDouble, messageCodeEnDouble } from "../modele/codes";
import { verifierDate } from "../modele/dates";
import {
  libelleEnregistrement,
  erreurNombre,
  lireNombre,
  nouvellesValeurs,
  valeursCalculees,
  valeursDeduites,
  type Champ,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import type { Stockage } from "../platform/stockage";
import { estObjet } from "../outils/json";

// ---------------------------------------------------------------- drafts

/** A draft is kept per module and data space (operational or training). */
export function cleBrouillon(moduleId: string, formation: boolean): string {
  return `korvel-draft-${moduleId}-${formation ? "form" : "op"}`;
}

export function lireBrouillon(
  stockage: Stockage,
  moduleId: string,
  formation: boolean,
): Valeurs | null {
  const brut = stockage.lire(cleBrouillon(moduleId, formation));
  if (brut === null) return null;
  try {
    const valeur: unknown = JSON.parse(brut);
    return estObjet(valeur) ? (valeur as Valeurs) : null;
  } catch {
    return null;
  }
}

export function ecrireBrouillon(
  stockage: Stockage,
  moduleId: string,
  formation: boolean,
  valeurs: Valeurs,
): void {
  stockage.ecrire(cleBrouillon(moduleId, formation), JSON.stringify(valeurs));
}

export function effacerBrouillon(stockage: Stockage, moduleId: string, formation: boolean): void {
  stockage.effacer(cleBrouillon(moduleId, formation));
}

const estVide = (v: unknown) => v === undefined || v === null || String(v).trim() === "";

/**
 * Values of a new form: the stored draft, each absent or empty value from the
 * new-record values (the code: the next free number among `existants`). A
 * draft's code that a stored record took meanwhile (a quick creation, an
 * import, a sync) gives way to the next free one, so the form can be saved.
 */
export function valeursNouveauFormulaire(
  module: DefinitionModule,
  brouillon: Valeurs | null,
  maintenant = new Date(),
  existants: readonly Valeurs[] = [],
): Valeurs {
  const neuves = nouvellesValeurs(module, maintenant, existants);
  const valeurs: Valeurs = { ...(brouillon ?? {}) };
  for (const champ of module.champs) {
    const pris = champ.prefixeCode !== undefined && codeEnDouble(champ, valeurs, existants, null);
    if (pris || estVide(valeurs[champ.cle])) valeurs[champ.cle] = neuves[champ.cle];
  }
  return valeurs;
}

/** Values of an edit form: each field's stored value (empty when absent) and the id. */
export function valeursEdition(module: DefinitionModule, enregistrement: Valeurs): Valeurs {
  const valeurs: Valeurs = { id: enregistrement.id };
  for (const champ of module.champs) {
    const v = enregistrement[champ.cle];
    valeurs[champ.cle] = v === undefined || v === null ? "" : v;
  }
  // What the record holds of fields this view hides (a rate set while the
  // organisation was subject to VAT) stays with it and keeps counting.
  for (const champ of module.champsCaches ?? []) {
    const v = enregistrement[champ.cle];
    if (v !== undefined && v !== null && v !== "") valeurs[champ.cle] = v;
  }
  return valeurs;
}

/**
 * The deduced fields the person already picked: all of them in an edit (the
 * record has its own), and in a new form those a restored draft holds apart
 * from what the other values give.
 */
export function champsChoisis(
  module: DefinitionModule,
  valeurs: Valeurs,
  edition: boolean,
): Set<string> {
  const deduits = module.champs.filter((c) => c.deduit);
  if (edition) return new Set(deduits.map((c) => c.cle));
  const attendues = valeursDeduites(module, valeurs);
  return new Set(deduits.filter((c) => attendues[c.cle] !== valeurs[c.cle]).map((c) => c.cle));
}

// ---------------------------------------------------------------- contract rate

/**
 * After a reference field changed: when its text names a referenced record that
 * has a `prix_unitaire`, and the form has one too, the rate is copied.
 */
export function appliquerTarifReference(
  module: DefinitionModule,
  valeurs: Valeurs,
  champ: Champ,
  references: readonly Valeurs[],
  moduleReference: DefinitionModule | undefined,
): Valeurs {
  if (champ.type !== "reference") return valeurs;
  const saisi = String(valeurs[champ.cle] ?? "").trim();
  if (saisi === "" || !module.champs.some((c) => c.cle === "prix_unitaire")) return valeurs;
  const trouve = references.find(
    (r) =>
      (moduleReference ? libelleEnregistrement(moduleReference, r) : String(r.id ?? "")) === saisi,
  );
  if (!trouve || estVide(trouve.prix_unitaire)) return valeurs;
  return { ...valeurs, prix_unitaire: lireNombre(trouve.prix_unitaire) };
}

// ---------------------------------------------------------------- validation

export const messageObligatoire = (libelle: string) => `Le champ « ${libelle} » est obligatoire.`;
export const messageNegatif = (libelle: string) =>
  `Le champ « ${libelle} » ne peut pas être négatif.`;
export const MESSAGE_CREE = "Enregistrement créé avec succès.";
export const MESSAGE_MODIFIE = "Modifications enregistrées.";
export const MESSAGE_NON_APPLIQUE = "Enregistrement non appliqué.";
export const MESSAGE_CREATION_RAPIDE_REFUSEE = "Création rapide refusée.";

function nombreNegatif(v: unknown): boolean {
  if (typeof v === "number") return v < 0;
  const t = String(v)
    .trim()
    .replace(/[\s\u00a0\u202f]/g, "")
    .replace(",", ".");
  const n = Number(t);
  return Number.isFinite(n) && n < 0;
}

/** The message refusing a code that another stored record already carries, or null. */
function erreurCode(
  champ: Champ,
  valeurs: Valeurs,
  existants: readonly Valeurs[],
  cible: string | null,
): string | null {
  if (champ.prefixeCode === undefined || !codeEnDouble(champ, valeurs, existants, cible)) {
    return null;
  }
  return messageCodeEnDouble(champ.libelle, String(valeurs[champ.cle]).trim());
}

/**
 * One message per field in error, checked on the computed values; empty when
 * the form is valid. `existants` are the stored records of the module's table
 * (a code may not repeat one of theirs) and `cible` the id being edited.
 */
export function validerFormulaire(
  module: DefinitionModule,
  calculees: Valeurs,
  existants: readonly Valeurs[] = [],
  cible: string | null = null,
): Record<string, string> {
  const erreurs: Record<string, string> = {};
  for (const champ of module.champs) {
    const v = calculees[champ.cle];
    if (champ.obligatoire && estVide(v)) {
      erreurs[champ.cle] = messageObligatoire(champ.libelle);
      continue;
    }
    const double = erreurCode(champ, calculees, existants, cible);
    if (double) {
      erreurs[champ.cle] = double;
      continue;
    }
    if (champ.type === "date" && !estVide(v)) {
      const resultat = verifierDate(String(v));
      if (!resultat.valide) erreurs[champ.cle] = resultat.erreur;
      continue;
    }
    const refusForme = champ.verifier && !estVide(v) ? champ.verifier(String(v)) : null;
    if (refusForme) {
      erreurs[champ.cle] = refusForme;
      continue;
    }
    const refus = erreurNombre(champ, v);
    if (refus) erreurs[champ.cle] = refus;
    else if (
      (champ.type === "entier" || champ.type === "montant") &&
      !estVide(v) &&
      nombreNegatif(v)
    ) {
      erreurs[champ.cle] = messageNegatif(champ.libelle);
    }
  }
  return erreurs;
}

/** The record a valid form saves: computed values, never an example, the id when editing. */
export function enregistrementDuFormulaire(
  module: DefinitionModule,
  valeurs: Valeurs,
  cible: string | null,
): Valeurs {
  const { id: _ignore, ...reste } = valeurs;
  const record: Valeurs = { ...valeursCalculees(module, reste), est_exemple: false };
  if (cible !== null) record.id = cible;
  return record;
}

// ---------------------------------------------------------------- quick creation

/**
 * Fields of the quick-creation dialog: the first six that are neither computed
 * nor notes, then every other required one, so each required field can be filled.
 */
export function champsCreationRapide(module: DefinitionModule): Champ[] {
  const possibles = module.champs.filter((c) => c.type !== "calcule" && c.type !== "textarea");
  const premiers = possibles.slice(0, 6);
  return [...premiers, ...possibles.slice(6).filter((c) => c.obligatoire)];
}

/** The first error of a quick creation, or null; `existants`: the stored records of its table. */
export function validerCreationRapide(
  module: DefinitionModule,
  valeurs: Valeurs,
  existants: readonly Valeurs[] = [],
): string | null {
  const calculees = valeursCalculees(module, valeurs);
  for (const champ of module.champs) {
    const v = calculees[champ.cle];
    if (champ.obligatoire && estVide(v)) return messageObligatoire(champ.libelle);
    const double = erreurCode(champ, calculees, existants, null);
    if (double) return double;
    if (champ.type === "date" && !estVide(v)) {
      const resultat = verifierDate(String(v));
      if (!resultat.valide) return `${champ.libelle} : ${resultat.erreur}`;
    }
    const refusForme = champ.verifier && !estVide(v) ? champ.verifier(String(v)) : null;
    if (refusForme) return refusForme;
    const refus = erreurNombre(champ, v);
    if (refus) return refus;
  }
  return null;
}

export const messageCreationRapide = (objet: string, libelle: string) =>
  `${objet} « ${libelle} » créé et sélectionné.`;

/** The module whose table a reference field points to. */
export function moduleReference(
  modules: readonly DefinitionModule[],
  champ: Champ,
): DefinitionModule | undefined {
  return champ.reference ? modules.find((m) => m.table === champ.reference) : undefined;
}
