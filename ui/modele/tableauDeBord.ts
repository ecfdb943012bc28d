// The dashboard's figures: one pass over each module's records gives the six
// pictures of the month (billed and collected, what is owed by age, margins
// per contract, treasury per payment mode, passages found conforming, stock
// under its threshold) and the lists the monthly report prints.
//
// Dates are "JJ/MM/AAAA" and read as whole days; a month is "AAAA-MM". The
// reference day (today, or the last day of a chosen month) is always given,
// never read from a clock here. Cancelled records ("Annulée") count nowhere.

import { lireNombre, type Valeurs } from "./modele";
import { montantHt, ttcDe } from "./tva";

/** The records the figures read, per module table (training records already left out). */
export interface TablesTableau {
  contrats: readonly Valeurs[];
  interventions: readonly Valeurs[];
  stocks: readonly Valeurs[];
  factures: readonly Valeurs[];
  caisse: readonly Valeurs[];
}

export const TABLES_VIDES: TablesTableau = {
  contrats: [],
  interventions: [],
  stocks: [],
  factures: [],
  caisse: [],
};

/** What the organisation's identity says to the figures. */
export interface ReglesTableau {
  /** Invoices count with tax when the organisation is subject to VAT. */
  assujetti: boolean;
  /** Days between emission and due date when an invoice has no due date of its own. */
  delaiPaiementJours: number;
}

/** Days given to pay an invoice that carries no due date, when the identity names none. */
export const DELAI_PAIEMENT_DEFAUT = 30;

export function reglesTableau(identite: {
  assujettiTva?: unknown;
  delaiPaiementJours?: unknown;
}): ReglesTableau {
  const delai = lireNombre(identite.delaiPaiementJours);
  return {
    assujetti: identite.assujettiTva === true,
    delaiPaiementJours:
      Number.isInteger(delai) && delai > 0 && delai <= 3650 ? delai : DELAI_PAIEMENT_DEFAUT,
  };
}

export interface MoisFactureEncaisse {
  mois: string;
  libelle: string;
  facture: number;
  encaisse: number;
}

export interface TrancheImpayes {
  tranche: string;
  montant: number;
  nombre: number;
}

export interface MargeContrat {
  code: string;
  site: string;
  marge: number;
}

export interface SoldeMode {
  mode: string;
  entrees: number;
  sorties: number;
  solde: number;
}

export interface MoisConformite {
  mois: string;
  libelle: string;
  controles: number;
  conformes: number;
  /** Percent found conforming, to one decimal; null when nothing was controlled. */
  part: number | null;
}

export interface ArticleSousSeuil {
  code: string;
  designation: string;
  quantite: number;
  seuil: number;
}

export interface FactureDuMois {
  numero: string;
  date: string;
  client: string;
  facture: number;
  encaisse: number;
  reste: number;
}

export interface FactureEnRetard {
  numero: string;
  client: string;
  echeance: string;
  joursRetard: number;
  reste: number;
}

export interface ChiffresTableau {
  /** The reference day, "JJ/MM/AAAA". */
  jour: string;
  /** The month of the reference day, "AAAA-MM". */
  mois: string;
  factureEncaisse: MoisFactureEncaisse[];
  impayes: TrancheImpayes[];
  marges: MargeContrat[];
  /** Active contracts the margins were chosen from. */
  contratsActifs: number;
  tresorerie: SoldeMode[];
  conformite: MoisConformite[];
  stock: { nombre: number; premiers: ArticleSousSeuil[] };
  /** Invoices emitted in the reference month, by date then number. */
  facturesDuMois: FactureDuMois[];
  /** Collected in the reference month (cash-book entries of client payments). */
  encaisseDuMois: number;
  /** Invoices past their due date with something left to pay, the oldest first. */
  retards: FactureEnRetard[];
}

export const TRANCHES_IMPAYES = ["Non échu", "1–30 j", "31–60 j", "61–90 j", "> 90 j"] as const;
export const MOIS_AFFICHES = 12;
export const MEILLEURES_MARGES = 10;
export const PIRES_MARGES = 5;
export const ARTICLES_MONTRES = 5;

export const ENCAISSEMENT_CLIENT = "Encaissement contrat client";
const ANNULEE = "Annulée";
const CONTRAT_ACTIF = "Contrat actif";
const VALIDE = "Validé";
const CONFORME = "Contrôlée & Conforme";
const REPRISE = "Reprise demandée";
const STOCK_BAS = "Stock bas";

const NOMS_COURTS_MOIS = [
  "janv.",
  "févr.",
  "mars",
  "avr.",
  "mai",
  "juin",
  "juil.",
  "août",
  "sept.",
  "oct.",
  "nov.",
  "déc.",
];

// ---------------------------------------------------------------- days and months

const JOUR_MS = 86_400_000;

/** "JJ/MM/AAAA" as a day number (days since 1970-01-01), or null when it is no real date. */
export function jourDe(texte: unknown): number | null {
  if (typeof texte !== "string" || texte.length !== 10) return null;
  if (texte.charCodeAt(2) !== 47 || texte.charCodeAt(5) !== 47) return null;
  const j = deuxChiffres(texte, 0);
  const m = deuxChiffres(texte, 3);
  const a = deuxChiffres(texte, 6) * 100 + deuxChiffres(texte, 8);
  if (j < 1 || m < 1 || m > 12 || a < 1900 || a > 2100) return null;
  const t = Date.UTC(a, m - 1, j);
  const d = new Date(t);
  if (d.getUTCDate() !== j) return null;
  return t / JOUR_MS;
}

function deuxChiffres(t: string, i: number): number {
  const a = t.charCodeAt(i) - 48;
  const b = t.charCodeAt(i + 1) - 48;
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1000;
  return a * 10 + b;
}

/** Day number → "JJ/MM/AAAA". */
export function texteDuJour(jour: number): string {
  const d = new Date(jour * JOUR_MS);
  const deux = (n: number) => String(n).padStart(2, "0");
  return `${deux(d.getUTCDate())}/${deux(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
}

/** Month index (year × 12 + month − 1) of "JJ/MM/AAAA", or null. Reads only the month and year. */
function indexMois(texte: unknown): number | null {
  if (typeof texte !== "string" || texte.length !== 10) return null;
  const m = deuxChiffres(texte, 3);
  const a = deuxChiffres(texte, 6) * 100 + deuxChiffres(texte, 8);
  if (m < 1 || m > 12 || a < 1900) return null;
  return a * 12 + m - 1;
}

const texteMois = (i: number) => `${Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, "0")}`;

/** "2026-11" → "nov. 2026". */
export function libelleMois(mois: string): string {
  const [a, m] = mois.split("-");
  return `${NOMS_COURTS_MOIS[Number(m) - 1] ?? m} ${a}`;
}

/** The last day of month "AAAA-MM" as "JJ/MM/AAAA". */
export function dernierJourDuMois(mois: string): string {
  const [a, m] = mois.split("-").map(Number);
  return texteDuJour(Date.UTC(a!, m!, 0) / JOUR_MS);
}

// ---------------------------------------------------------------- the figures

const annule = (v: Valeurs) => v.statut === ANNULEE;
/** Codes compared character by character (they are plain ASCII), which is fast on long lists. */
const ordre = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const texte = (v: unknown) =>
  typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);

/** What an invoice bills: with tax for an organisation subject to VAT, else "Total facturé". */
export function montantFacture(v: Valeurs, regles: ReglesTableau): number {
  return regles.assujetti ? ttcDe(v) : montantHt(v);
}

/** The due day of an invoice: its own due date, else emission + the payment delay. */
export function echeanceDe(v: Valeurs, regles: ReglesTableau): number | null {
  const propre = jourDe(v.date_echeance);
  if (propre !== null) return propre;
  const emission = jourDe(v.date_facture);
  return emission === null ? null : emission + regles.delaiPaiementJours;
}

/** The age band of what is owed, from the days past the due date. */
export function trancheDe(joursRetard: number): number {
  if (joursRetard <= 0) return 0;
  if (joursRetard <= 30) return 1;
  if (joursRetard <= 60) return 2;
  if (joursRetard <= 90) return 3;
  return 4;
}

/** Every figure of the dashboard on reference day `jour` ("JJ/MM/AAAA"). */
export function chiffresTableau(
  tables: TablesTableau,
  regles: ReglesTableau,
  jour: string,
  /** The month's invoices and the late list, which only the monthly report prints. */
  avecListes = true,
): ChiffresTableau {
  const reference = jourDe(jour);
  if (reference === null) throw new Error(`Date de référence invalide : ${jour}`);
  const moisRef = indexMois(jour)!;
  const premierMois = moisRef - MOIS_AFFICHES + 1;
  const factures = new Array<number>(MOIS_AFFICHES).fill(0);
  const encaisses = new Array<number>(MOIS_AFFICHES).fill(0);
  const controles = new Array<number>(MOIS_AFFICHES).fill(0);
  const conformes = new Array<number>(MOIS_AFFICHES).fill(0);

  // Invoices: billed per month, what is owed by age, the month's list, the late list.
  const impayes = TRANCHES_IMPAYES.map((tranche) => ({ tranche, montant: 0, nombre: 0 }));
  const facturesDuMois: FactureDuMois[] = [];
  const retards: FactureEnRetard[] = [];
  for (const v of tables.factures) {
    if (annule(v)) continue;
    const emission = jourDe(v.date_facture);
    if (emission === null || emission > reference) continue;
    const montant = montantFacture(v, regles);
    const verse = lireNombre(v.montant_verse);
    const i = indexMois(v.date_facture)! - premierMois;
    if (i >= 0 && i < MOIS_AFFICHES) factures[i]! += montant;
    if (avecListes && i === MOIS_AFFICHES - 1) {
      facturesDuMois.push({
        numero: texte(v.numero_facture),
        date: texte(v.date_facture),
        client: texte(v.nom_client),
        facture: montant,
        encaisse: verse,
        reste: Math.max(0, montant - verse),
      });
    }
    const reste = Math.max(0, montant - verse);
    if (reste <= 0) continue;
    const echeance = echeanceDe(v, regles)!;
    const retard = reference - echeance;
    const t = impayes[trancheDe(retard)]!;
    t.montant += reste;
    t.nombre += 1;
    if (avecListes && retard > 0) {
      retards.push({
        numero: texte(v.numero_facture),
        client: texte(v.nom_client),
        echeance: texteDuJour(echeance),
        joursRetard: retard,
        reste,
      });
    }
  }
  facturesDuMois.sort((a, b) => ordre(a.date, b.date) || ordre(a.numero, b.numero));
  retards.sort((a, b) => b.joursRetard - a.joursRetard || ordre(a.numero, b.numero));

  // Cash book: collected per month (whatever invoice it pays, or none), balance per mode.
  const modes = new Map<string, SoldeMode>();
  for (const v of tables.caisse) {
    if (annule(v)) continue;
    const jourOp = jourDe(v.date_operation);
    if (jourOp === null || jourOp > reference) continue;
    const entree = lireNombre(v.montant_entree);
    const sortie = lireNombre(v.montant_sortie);
    if (v.type_operation === ENCAISSEMENT_CLIENT) {
      const i = indexMois(v.date_operation)! - premierMois;
      if (i >= 0 && i < MOIS_AFFICHES) encaisses[i]! += entree;
    }
    if (v.statut !== VALIDE) continue;
    const nom = texte(v.mode_paiement) || "Sans mode";
    let m = modes.get(nom);
    if (!m) modes.set(nom, (m = { mode: nom, entrees: 0, sorties: 0, solde: 0 }));
    m.entrees += entree;
    m.sorties += sortie;
    m.solde += entree - sortie;
  }

  // Passages: of those controlled in a month, the share found conforming.
  for (const v of tables.interventions) {
    if (annule(v)) continue;
    if (v.statut !== CONFORME && v.statut !== REPRISE) continue;
    const jourP = jourDe(v.date_intervention);
    if (jourP === null || jourP > reference) continue;
    const i = indexMois(v.date_intervention)! - premierMois;
    if (i < 0 || i >= MOIS_AFFICHES) continue;
    controles[i]! += 1;
    if (v.statut === CONFORME) conformes[i]! += 1;
  }

  // Active contracts: the best margins, then the worst ones not already shown.
  const actifs: MargeContrat[] = [];
  for (const v of tables.contrats) {
    if (v.statut !== CONTRAT_ACTIF) continue;
    actifs.push({
      code: texte(v.code_contrat),
      site: texte(v.site_client),
      marge: lireNombre(v.prix_unitaire) - lireNombre(v.cout_revient),
    });
  }
  actifs.sort((a, b) => b.marge - a.marge || ordre(a.code, b.code));
  const marges =
    actifs.length <= MEILLEURES_MARGES + PIRES_MARGES
      ? actifs
      : [...actifs.slice(0, MEILLEURES_MARGES), ...actifs.slice(-PIRES_MARGES)];

  // Stock under its threshold, the shortest first.
  const sousSeuil: ArticleSousSeuil[] = [];
  for (const v of tables.stocks) {
    if (annule(v)) continue;
    const quantite = lireNombre(v.quantite_stock);
    const seuil = lireNombre(v.seuil_alerte);
    if (v.statut !== STOCK_BAS && quantite > seuil) continue;
    sousSeuil.push({
      code: texte(v.code_stock),
      designation: texte(v.designation),
      quantite,
      seuil,
    });
  }
  sousSeuil.sort((a, b) => a.quantite - a.seuil - (b.quantite - b.seuil) || ordre(a.code, b.code));

  const factureEncaisse: MoisFactureEncaisse[] = [];
  const conformite: MoisConformite[] = [];
  for (let i = 0; i < MOIS_AFFICHES; i++) {
    const mois = texteMois(premierMois + i);
    const libelle = libelleMois(mois);
    factureEncaisse.push({ mois, libelle, facture: factures[i]!, encaisse: encaisses[i]! });
    const c = controles[i]!;
    conformite.push({
      mois,
      libelle,
      controles: c,
      conformes: conformes[i]!,
      part: c === 0 ? null : Math.round((conformes[i]! / c) * 1000) / 10,
    });
  }

  return {
    jour,
    mois: texteMois(moisRef),
    factureEncaisse,
    impayes,
    marges,
    contratsActifs: actifs.length,
    tresorerie: [...modes.values()].sort((a, b) => a.mode.localeCompare(b.mode, "fr")),
    conformite,
    stock: { nombre: sousSeuil.length, premiers: sousSeuil.slice(0, ARTICLES_MONTRES) },
    facturesDuMois,
    encaisseDuMois: encaisses[MOIS_AFFICHES - 1]!,
    retards,
  };
}

/** Whether a chart has anything to draw. */
export const aDesDonnees = {
  factureEncaisse: (c: ChiffresTableau) =>
    c.factureEncaisse.some((m) => m.facture !== 0 || m.encaisse !== 0),
  impayes: (c: ChiffresTableau) => c.impayes.some((t) => t.nombre > 0),
  marges: (c: ChiffresTableau) => c.marges.length > 0,
  tresorerie: (c: ChiffresTableau) => c.tresorerie.length > 0,
  conformite: (c: ChiffresTableau) => c.conformite.some((m) => m.controles > 0),
  stock: (c: ChiffresTableau) => c.stock.nombre > 0,
};
