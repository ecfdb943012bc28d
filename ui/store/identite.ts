// The organisation's identity: name, country and currency, the document header
// and signatory, the optional images. Stored as the "structure" setting and
// always read laid over the defaults, so a missing member takes its default.

import { DELAI_PAIEMENT_DEFAUT } from "../modele/echeances";
import type { Magasin } from "./magasin";

export interface Identite {
  nomOrganisme: string;
  niveaux: string[];
  paysCode: string;
  devise: string;
  mentionsDroite: string;
  villeSignature: string;
  signataireTitre: string;
  signataireNom: string;
  signataireFonction: string;
  afficherLogo: boolean;
  apposerSignature: boolean;
  apposerCachet: boolean;
  /** "Lun–Ven" (the default, when absent) or "Lun–Sam": the days daily contracts are cleaned. */
  joursOuvres?: string;
  logoDataUrl?: string;
  signatureDataUrl?: string;
  cachetDataUrl?: string;
  /** Subject to VAT: invoices carry a rate, the tax and the amount with tax. */
  assujettiTva: boolean;
  /** VAT rate in percent given to new invoices (0 to 100, two decimals at most). */
  tauxTva: number;
  rccm: string;
  /** The tax identifier, named by the country's label (`libelleIdentifiant`). */
  identifiantFiscal: string;
  regimeFiscal: string;
  centreImpots: string;
  /** Bank details, several lines. */
  coordonneesBancaires: string;
  /**
   * Invoices followed to the end: due dates, billing the month, payments into
   * the cash book, reminders, the aged balance.
   */
  suiviEcheances: boolean;
  /** Days between an invoice's emission and its due date (0 to 365). */
  delaiPaiementJours: number;
}

export interface Pays {
  code: string;
  nom: string;
  indicatif: string;
  devise: string;
  deviseAffichee: string;
  /** Standard VAT rate in percent. */
  tauxTva: number;
  /** What the country calls its tax identifier. */
  libelleIdentifiant: string;
}

export const CLE_IDENTITE = "structure";
export const MESSAGE_IDENTITE_ENREGISTREE = "Identité et préférences documentaires enregistrées.";
export const UTILISATEUR_PAR_DEFAUT = "proprietaire";

export const PAYS: readonly Pays[] = [
  {
    code: "CM",
    nom: "Cameroun",
    indicatif: "+237",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 19.25,
    libelleIdentifiant: "NIU",
  },
  {
    code: "CF",
    nom: "République centrafricaine",
    indicatif: "+236",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 19,
    libelleIdentifiant: "NIF",
  },
  {
    code: "CG",
    nom: "République du Congo",
    indicatif: "+242",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 18.9,
    libelleIdentifiant: "NIU",
  },
  {
    code: "GA",
    nom: "Gabon",
    indicatif: "+241",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NIF",
  },
  {
    code: "TD",
    nom: "Tchad",
    indicatif: "+235",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NIF",
  },
  {
    code: "BJ",
    nom: "Bénin",
    indicatif: "+229",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "IFU",
  },
  {
    code: "BF",
    nom: "Burkina Faso",
    indicatif: "+226",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "IFU",
  },
  {
    code: "CI",
    nom: "Côte d'Ivoire",
    indicatif: "+225",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NCC",
  },
  {
    code: "ML",
    nom: "Mali",
    indicatif: "+223",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NIF",
  },
  {
    code: "NE",
    nom: "Niger",
    indicatif: "+227",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 19,
    libelleIdentifiant: "NIF",
  },
  {
    code: "SN",
    nom: "Sénégal",
    indicatif: "+221",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NINEA",
  },
  {
    code: "TG",
    nom: "Togo",
    indicatif: "+228",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 18,
    libelleIdentifiant: "NIF",
  },
  {
    code: "CD",
    nom: "République démocratique du Congo",
    indicatif: "+243",
    devise: "CDF",
    deviseAffichee: "CDF",
    tauxTva: 16,
    libelleIdentifiant: "Numéro Impôt",
  },
  {
    code: "GQ",
    nom: "Guinée équatoriale",
    indicatif: "+240",
    devise: "XAF",
    deviseAffichee: "FCFA",
    tauxTva: 15,
    libelleIdentifiant: "NIF",
  },
  {
    code: "GW",
    nom: "Guinée-Bissau",
    indicatif: "+245",
    devise: "XOF",
    deviseAffichee: "FCFA",
    tauxTva: 19,
    libelleIdentifiant: "NIF",
  },
];

const PAYS_PAR_DEFAUT = PAYS.find((p) => p.code === "CG")!;

/** The row of a country code; an unknown code gives the Republic of the Congo. */
export function trouverPays(code: string): Pays {
  return PAYS.find((p) => p.code === code) ?? PAYS_PAR_DEFAUT;
}

/** "République du Congo (+242 — FCFA)", as every country list shows it. */
export function libellePays(pays: Pays): string {
  return `${pays.nom} (${pays.indicatif} — ${pays.deviseAffichee})`;
}

const mentionsDuPays = (pays: Pays) =>
  `${pays.nom}\nDevise : ${pays.deviseAffichee} (${pays.devise})`;

export function identiteParDefaut(): Identite {
  return {
    nomOrganisme: "Mon Entreprise",
    niveaux: [],
    paysCode: "CG",
    devise: "FCFA",
    mentionsDroite: mentionsDuPays(PAYS_PAR_DEFAUT),
    villeSignature: "Brazzaville",
    signataireTitre: "",
    signataireNom: "",
    signataireFonction: "Le Responsable",
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
    assujettiTva: false,
    tauxTva: PAYS_PAR_DEFAUT.tauxTva,
    rccm: "",
    identifiantFiscal: "",
    regimeFiscal: "",
    centreImpots: "",
    coordonneesBancaires: "",
    suiviEcheances: false,
    delaiPaiementJours: DELAI_PAIEMENT_DEFAUT,
  };
}

/** A stored (or received) object laid over the defaults; anything not an object gives the defaults. */
export function identiteSurDefauts(stocke: unknown): Identite {
  const base = identiteParDefaut();
  if (typeof stocke !== "object" || stocke === null || Array.isArray(stocke)) return base;
  return { ...base, ...(stocke as Partial<Identite>) };
}

/**
 * Sets the country, its displayed currency, the header text (replacing any
 * custom text) and the country's standard VAT rate (editable afterwards).
 */
export function appliquerPays(identite: Identite, code: string): Identite {
  const pays = trouverPays(code);
  return {
    ...identite,
    paysCode: code,
    devise: pays.deviseAffichee,
    mentionsDroite: mentionsDuPays(pays),
    tauxTva: pays.tauxTva,
  };
}

/** The name of the tax identifier in the identity's country: "NIU", "NCC", "NINEA"… */
export const libelleIdentifiantFiscal = (identite: Pick<Identite, "paysCode">): string =>
  trouverPays(identite.paysCode).libelleIdentifiant;

export async function lireIdentite(magasin: Magasin): Promise<Identite> {
  return identiteSurDefauts(await magasin.lireParametre(CLE_IDENTITE));
}

export interface OptionsEnregistrementIdentite {
  /** `identifiant` of the signed-in account; "proprietaire" when there is none. */
  utilisateur?: string | null;
  /** Message for the screen's message bar. */
  message?: string;
  /** Called after the commit, e.g. to start one team publication when the team server runs. */
  apresEnregistrement?: (identite: Identite) => void;
}

/**
 * Writes the identity and its MAJ_PARAMETRES audit entry together. Returns the
 * identity now in force and the message the screen shows.
 */
export async function enregistrerIdentite(
  magasin: Magasin,
  identite: Identite,
  options: OptionsEnregistrementIdentite = {},
): Promise<{ identite: Identite; message: string }> {
  const utilisateur = options.utilisateur || UTILISATEUR_PAR_DEFAUT;
  await magasin.ecrireAvecJournal(["parametres"], async (tx, journaliser) => {
    await tx.objectStore("parametres").put({ cle: CLE_IDENTITE, valeur: identite });
    await journaliser(
      utilisateur,
      "MAJ_PARAMETRES",
      CLE_IDENTITE,
      String(identite.nomOrganisme ?? ""),
    );
  });
  options.apresEnregistrement?.(identite);
  return { identite, message: options.message ?? MESSAGE_IDENTITE_ENREGISTREE };
}
