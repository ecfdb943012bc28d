// When an invoice falls due and how late it is. A new invoice falls due the
// organisation's payment delay after its emission date; an invoice stored
// without a due date (made before due dates existed, an example) falls due the
// same way. An invoice with something left to pay whose due date is before
// today is overdue, by the number of calendar days between the two.

import { verifierDate } from "./dates";
import type { DefinitionModule, Indicateur, Valeurs } from "./modele";
import { moduleSelonTva, regimeTva, resteDe } from "./tva";

export const DELAI_PAIEMENT_DEFAUT = 30;
export const DELAI_PAIEMENT_MAX = 365;
export const LIBELLE_DELAI_PAIEMENT = "Délai de paiement (jours)";
export const MESSAGE_DELAI_PAIEMENT = `Le champ « ${LIBELLE_DELAI_PAIEMENT} » doit être un nombre entier de 0 à ${DELAI_PAIEMENT_MAX}.`;

/** The list filter that keeps the overdue invoices. */
export const FILTRE_IMPAYEES_ECHUES = "Impayées échues";

export const texteRetard = (jours: number) => `En retard de ${jours} j`;

const JOUR_MS = 86_400_000;
const deux = (n: number) => String(n).padStart(2, "0");

/** A stored delay read as whole days from 0 to 365; anything else gives 30. */
export function delaiPaiement(identite: { delaiPaiementJours?: unknown }): number {
  const d = identite.delaiPaiementJours;
  return typeof d === "number" && Number.isInteger(d) && d >= 0 && d <= DELAI_PAIEMENT_MAX
    ? d
    : DELAI_PAIEMENT_DEFAUT;
}

/** A typed delay: the number of days, or null when it is not a whole number from 0 to 365. */
export function lireDelaiSaisi(texte: string): number | null {
  const t = texte.trim();
  if (!/^[0-9]{1,3}$/.test(t)) return null;
  const n = Number(t);
  return n <= DELAI_PAIEMENT_MAX ? n : null;
}

/** Days since 1 January 1970 of a valid "JJ/MM/AAAA", or null. */
export function numeroJour(texte: unknown): number | null {
  if (typeof texte !== "string") return null;
  const r = verifierDate(texte);
  if (!r.valide) return null;
  const [a, m, j] = r.iso.split("-").map(Number) as [number, number, number];
  return Math.round(Date.UTC(a, m - 1, j) / JOUR_MS);
}

/** Today's day number in local time. */
export const numeroAujourdhui = (maintenant: Date): number =>
  Math.round(
    Date.UTC(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate()) / JOUR_MS,
  );

/** "JJ/MM/AAAA" of a day number. */
export function dateDuNumero(numero: number): string {
  const d = new Date(numero * JOUR_MS);
  return `${deux(d.getUTCDate())}/${deux(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
}

/** A date plus some days; text that is not a valid date gives "". */
export function ajouterJours(date: unknown, jours: number): string {
  const n = numeroJour(date);
  return n === null ? "" : dateDuNumero(n + jours);
}

/** The day an invoice falls due: its own due date, else emission + the delay; null when neither reads. */
export function jourEcheance(v: Valeurs, delai: number): number | null {
  return (
    numeroJour(v.date_echeance) ??
    ((e) => (e === null ? null : e + delai))(numeroJour(v.date_facture))
  );
}

/** Days an invoice is overdue on `maintenant` (0 when it is paid, not yet due, or has no date). */
export function joursDeRetard(v: Valeurs, maintenant: Date, delai: number): number {
  if (resteDe(v) <= 0) return 0;
  const echeance = jourEcheance(v, delai);
  if (echeance === null) return 0;
  return Math.max(0, numeroAujourdhui(maintenant) - echeance);
}

/** The module's payment delay: the organisation's view carries it, else 30 days. */
export const delaiDuModule = (module: DefinitionModule): number =>
  module.delaiPaiementJours ?? DELAI_PAIEMENT_DEFAUT;

/** Whether the module's records have due dates (the invoices). */
export const aDesEcheances = (module: DefinitionModule): boolean =>
  module.champs.some((c) => c.echeanceApres !== undefined);

/** The words a row or sheet shows for an overdue invoice, or null. */
export function retardAffiche(
  module: DefinitionModule,
  v: Valeurs,
  maintenant: Date,
): string | null {
  if (!aDesEcheances(module)) return null;
  const n = joursDeRetard(v, maintenant, delaiDuModule(module));
  return n > 0 ? texteRetard(n) : null;
}

/** What is left to pay on the overdue invoices. */
export function sommeImpayesEchus(
  enregistrements: readonly Valeurs[],
  maintenant: Date,
  delai: number,
): number {
  let total = 0;
  for (const e of enregistrements) if (joursDeRetard(e, maintenant, delai) > 0) total += resteDe(e);
  return total;
}

export const LIBELLE_IMPAYES_ECHUS = "Impayés échus";

const indicateurImpayesEchus: Indicateur = {
  libelle: LIBELLE_IMPAYES_ECHUS,
  estMontant: true,
  formule: (r, c) => sommeImpayesEchus(r, c.maintenant, c.delaiPaiementJours),
};

const sansSuivi = new WeakMap<DefinitionModule, DefinitionModule>();

/**
 * The definition without the due-date fields (made once): what every view
 * showed before due dates; a record keeps what it holds of them.
 */
export function sansEcheances(module: DefinitionModule): DefinitionModule {
  if (!module.champs.some((c) => c.suiviEcheances)) return module;
  let vue = sansSuivi.get(module);
  if (!vue) {
    vue = {
      ...module,
      champs: module.champs.filter((c) => !c.suiviEcheances),
      champsCaches: [
        ...(module.champsCaches ?? []),
        ...module.champs.filter((c) => c.suiviEcheances),
      ],
    };
    sansSuivi.set(module, vue);
  }
  return vue;
}

const vues = new WeakMap<DefinitionModule, Map<number, DefinitionModule>>();

/**
 * The module as an organisation with this payment delay works it: a due date
 * follows its emission date by that many days, and the list sums what is left
 * to pay on overdue invoices. Views are made once per delay.
 */
export function moduleSelonDelai(module: DefinitionModule, delai: number): DefinitionModule {
  if (!aDesEcheances(module)) return module;
  let parDelai = vues.get(module);
  if (!parDelai) vues.set(module, (parDelai = new Map()));
  const connue = parDelai.get(delai);
  if (connue) return connue;
  const vue: DefinitionModule = {
    ...module,
    delaiPaiementJours: delai,
    indicateurs: [...module.indicateurs, indicateurImpayesEchus],
    champs: module.champs.map((c) =>
      c.echeanceApres === undefined
        ? c
        : { ...c, deduit: (v: Valeurs) => ajouterJours(v[c.echeanceApres!], delai) },
    ),
  };
  parDelai.set(delai, vue);
  return vue;
}

export const LIBELLE_SUIVI_ECHEANCES =
  "Suivre les échéances, encaissements et relances des factures";

/**
 * The view of a module the organisation works with, from its full definition
 * (due dates included): its VAT regime, then, when it follows its invoices to
 * the end, its payment delay; otherwise the module as it was without them.
 */
export function moduleDeLOrganisme(
  complet: DefinitionModule,
  identite: {
    assujettiTva?: unknown;
    tauxTva?: unknown;
    suiviEcheances?: unknown;
    delaiPaiementJours?: unknown;
  },
): DefinitionModule {
  if (identite.suiviEcheances !== true) {
    return moduleSelonTva(sansEcheances(complet), regimeTva(identite));
  }
  return moduleSelonDelai(moduleSelonTva(complet, regimeTva(identite)), delaiPaiement(identite));
}
