// Billing a month: which active contracts still owe an invoice for that
// period, and the invoices they get. Worked out without writing anything; the
// store writes the same plan, worked out again inside its transaction.

import { prochainsCodes } from "./codes";
import { NOMS_MOIS } from "./dates";
import { ajouterJours, delaiDuModule, numeroJour } from "./echeances";
import { lireNombre, valeursCalculees, type DefinitionModule, type Valeurs } from "./modele";
import { montantTva, type RegimeTva } from "./tva";

export const ETAT_CONTRAT_ACTIF = "Contrat actif";
export const ETAT_FACTUREE = "Facturée / En attente";
export const TITRE_FACTURATION = "Facturation du mois";
export const BOUTON_FACTURER = "Facturer le mois";

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());
const deux = (n: number) => String(n).padStart(2, "0");

/** "janvier" for month 1. */
export const moisEnLettres = (mois: number): string => (NOMS_MOIS[mois - 1] ?? "").toLowerCase();

/** "01/2027": how an invoice names the month it bills. */
export const texteMoisPeriode = (mois: number, annee: number) => `${deux(mois)}/${annee}`;

export const MESSAGE_PERIODE =
  "Le champ « Période facturée » attend un mois au format MM/AAAA (ex. 01/2027).";

/** "MM/AAAA" read as a month and year, or null. */
export function lirePeriode(t: string): { mois: number; annee: number } | null {
  const m = /^([0-9]{2})\/([0-9]{4})$/.exec(t.trim());
  if (!m) return null;
  const mois = Number(m[1]);
  const annee = Number(m[2]);
  return mois >= 1 && mois <= 12 && annee >= 1900 && annee <= 2100 ? { mois, annee } : null;
}

export const observationsPeriode = (mois: number, annee: number) =>
  `Prestation d'entretien ${moisEnLettres(mois)} ${annee}`;

export const messageFacturesCreees = (n: number, mois: number, annee: number) =>
  n === 1
    ? `1 facture créée pour ${moisEnLettres(mois)} ${annee}.`
    : `${n} factures créées pour ${moisEnLettres(mois)} ${annee}.`;

export const messageToutFacture = (mois: number, annee: number) =>
  `Toutes les factures de ${moisEnLettres(mois)} ${annee} existent déjà.`;

export const libelleCreer = (n: number) => (n === 1 ? "Créer 1 facture" : `Créer ${n} factures`);

export interface LignePlan {
  code_contrat: string;
  site: string;
  ht: number;
  tva: number;
  ttc: number;
  /** The invoice this contract gets, every field filled, computed ones included. */
  facture: Valeurs;
}

export interface PlanFacturation {
  mois: number;
  annee: number;
  lignes: LignePlan[];
  totalHt: number;
  totalTva: number;
  totalTtc: number;
}

export interface DemandePlan {
  /** The invoice module as the organisation works it (its regime and delay). */
  module: DefinitionModule;
  regime: RegimeTva;
  contrats: readonly Valeurs[];
  factures: readonly Valeurs[];
  /** Codes of deleted invoices, never given again. */
  retires?: readonly string[];
  mois: number;
  annee: number;
  /** "JJ/MM/AAAA". */
  dateEmission: string;
  /** Only these contract codes (the lines left ticked); all when absent. */
  seulement?: readonly string[];
}

/** The VAT regime an invoice view was made for: its rate field and the rate it gives. */
export function regimeDuModule(module: DefinitionModule): RegimeTva {
  const taux = module.champs.find((c) => c.tauxOrganisme);
  if (!taux) return { assujetti: false, taux: 0 };
  return { assujetti: true, taux: lireNombre(taux.auto?.(new Date())) };
}

const reel = (e: Valeurs) => e.est_exemple !== true;

/** The client name of a contract's last invoice (latest emission date, then latest written), or "". */
function clientDerniereFacture(factures: readonly Valeurs[], code: string): string {
  let meilleure: { jour: number; ecrit: string; nom: string } | null = null;
  for (const f of factures) {
    if (texte(f.code_contrat) !== code) continue;
    const nom = texte(f.nom_client);
    if (nom === "") continue;
    const jour = numeroJour(f.date_facture) ?? -Infinity;
    const ecrit = texte(f.cree_le);
    if (!meilleure || jour > meilleure.jour || (jour === meilleure.jour && ecrit > meilleure.ecrit))
      meilleure = { jour, ecrit, nom };
  }
  return meilleure?.nom ?? "";
}

/**
 * The invoices a month still owes: one per active contract (examples aside)
 * with no invoice for that period yet, numbered in order of contract code.
 */
export function planFacturationMois(d: DemandePlan): PlanFacturation {
  const periode = texteMoisPeriode(d.mois, d.annee);
  const factures = d.factures.filter(reel);
  const facturees = new Set(
    factures.filter((f) => texte(f.periode) === periode).map((f) => texte(f.code_contrat)),
  );
  const aFacturer = d.contrats
    .filter(
      (c) =>
        reel(c) &&
        texte(c.statut) === ETAT_CONTRAT_ACTIF &&
        texte(c.code_contrat) !== "" &&
        (d.seulement === undefined || d.seulement.includes(texte(c.code_contrat))) &&
        !facturees.has(texte(c.code_contrat)),
    )
    .sort((a, b) =>
      texte(a.code_contrat).localeCompare(texte(b.code_contrat), "fr", { numeric: true }),
    );
  // Two contracts carrying one code bill once.
  const vus = new Set<string>();
  const uniques = aFacturer.filter((c) => {
    const code = texte(c.code_contrat);
    if (vus.has(code)) return false;
    vus.add(code);
    return true;
  });
  const anneeEmission =
    numeroJour(d.dateEmission) === null ? d.annee : Number(d.dateEmission.slice(6));
  const pris = [...d.factures.map((f) => f.numero_facture), ...(d.retires ?? [])];
  const numeros = prochainsCodes("FAC", anneeEmission, pris, uniques.length);
  const echeance = ajouterJours(d.dateEmission, delaiDuModule(d.module));
  const aTaux = d.module.champs.some((c) => c.cle === "taux_tva");
  const lignes = uniques.map((c, i): LignePlan => {
    const code = texte(c.code_contrat);
    const site = texte(c.site_client);
    const ht = Math.max(0, lireNombre(c.prix_unitaire));
    const brute: Valeurs = {
      numero_facture: numeros[i],
      date_facture: d.dateEmission,
      periode,
      date_echeance: echeance,
      code_contrat: code,
      nom_client: clientDerniereFacture(factures, code) || site,
      quantite: 1,
      prix_unitaire: ht,
      montant_verse: 0,
      mode_paiement: d.module.champs.find((ch) => ch.cle === "mode_paiement")?.options?.[0] ?? "",
      statut: ETAT_FACTUREE,
      observations: observationsPeriode(d.mois, d.annee),
      est_exemple: false,
    };
    if (aTaux && d.regime.assujetti) brute.taux_tva = d.regime.taux;
    const facture = valeursCalculees(d.module, brute);
    const tva = aTaux && d.regime.assujetti ? montantTva(ht, d.regime.taux) : 0;
    return { code_contrat: code, site, ht, tva, ttc: ht + tva, facture };
  });
  return {
    mois: d.mois,
    annee: d.annee,
    lignes,
    totalHt: lignes.reduce((s, l) => s + l.ht, 0),
    totalTva: lignes.reduce((s, l) => s + l.tva, 0),
    totalTtc: lignes.reduce((s, l) => s + l.ttc, 0),
  };
}
