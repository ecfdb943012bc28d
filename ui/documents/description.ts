// Document descriptions: what an A4 document holds (title, header, table,
// totals, alignments, signature), composed from a module's records. One
// description is rendered as a PDF, as a print page and in the A4 viewer.
// Records are turned into plain texts here; renderers only lay texts out.

import { aujourdhui } from "../modele/dates";
import {
  formatMontant,
  texteChamp,
  lireNombre,
  regleMontantAffichage,
  type Champ,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { enLettres } from "../modele/lettres";
import { formatTaux } from "../modele/modele";
import { libelleIdentifiantFiscal, type Identite } from "../store/identite";
import {
  alignementEffectif,
  LIGNE_EN_TETE,
  preferencesDefaut,
  type Densite,
  type Horizontal,
  type PreferencesAlignement,
  type Triple,
} from "./alignement";
import { FORMATS, type Orientation } from "./formats";
import { lignesNonVides } from "./miseEnPagePdf";
import type { TypeDocument } from "./orientation";

export type { Densite, Horizontal, Triple };

/** The identity members a document reads; the tax identity is absent from older callers. */
export type IdentiteDocument = IdentiteFiscaleDocument &
  Pick<
    Identite,
    | "nomOrganisme"
    | "niveaux"
    | "mentionsDroite"
    | "afficherLogo"
    | "logoDataUrl"
    | "apposerSignature"
    | "signatureDataUrl"
    | "apposerCachet"
    | "cachetDataUrl"
    | "villeSignature"
    | "signataireFonction"
    | "signataireTitre"
    | "signataireNom"
    | "devise"
  >;

/** The members of the legal footer and of the VAT regime. */
export type IdentiteFiscaleDocument = Partial<
  Pick<
    Identite,
    | "paysCode"
    | "assujettiTva"
    | "rccm"
    | "identifiantFiscal"
    | "regimeFiscal"
    | "centreImpots"
    | "coordonneesBancaires"
  >
>;

/** One line of an invoice's totals block. */
export interface LigneTotal {
  libelle: string;
  montant: string;
  /** The amount to pay stands out. */
  fort?: boolean;
}

export interface DescriptionDocument {
  titre: string;
  reference?: string;
  /** "JJ/MM/AAAA": today's local date. */
  dateDocument: string;
  structure: IdentiteDocument;
  entetes: string[];
  lignes: string[][];
  ligneTotaux?: string[];
  alignements?: Horizontal[];
  alignementsEntetes?: Triple[];
  alignementsCellules?: Triple[][];
  /** Used only when it has exactly one entry per heading. */
  largeursColonnes?: string[];
  densiteTableau?: Densite;
  signable: boolean;
  orientation?: Orientation;
  typeDocument?: TypeDocument;
  /** An invoice's totals, under the table (VAT regime only). */
  totaux?: LigneTotal[];
  /** "Arrêtée la présente facture à la somme de …": an invoice's amount in words. */
  montantEnLettres?: string;
  /** The legal mentions at the foot of every page, one text per line. */
  piedLegal?: string[];
  /** A letter's body, after the table (a reminder). */
  texteLettre?: string;
  /** Further tables after the main one, each under its own heading (a week's plan per team). */
  sections?: SectionDocument[];
}

/** A section laid out as a document of its own table, under the same header. */
export function descriptionDeSection(d: DescriptionDocument, section: SectionDocument) {
  const sous: DescriptionDocument = {
    titre: d.titre,
    dateDocument: d.dateDocument,
    structure: d.structure,
    entetes: section.entetes,
    lignes: section.lignes,
    signable: false,
  };
  if (d.orientation) sous.orientation = d.orientation;
  if (d.densiteTableau) sous.densiteTableau = d.densiteTableau;
  if (section.largeursColonnes) sous.largeursColonnes = section.largeursColonnes;
  return sous;
}

export interface SectionDocument {
  titre: string;
  entetes: string[];
  lignes: string[][];
  /** Used only when it has exactly one entry per heading. */
  largeursColonnes?: string[];
}

/** Effective alignment of the list cells of one module, as the user tuned them. */
export interface SourceAlignement {
  densite: Densite;
  effectif(idLigne: string, cle: string, type: string): Triple;
}

/** The alignment source of a module's stored preferences. */
export const sourceAlignement = (prefs: PreferencesAlignement): SourceAlignement => ({
  densite: prefs.densiteGlobale,
  effectif: (ligne, cle, type) => alignementEffectif(prefs, ligne, cle, type),
});

export const VIDE_FICHE = "—";

// ---------------------------------------------------------------- cells

/** A field is a money column when the display amount rule holds for it. */
export const estColonneMontant = (champ: Pick<Champ, "cle" | "type"> | undefined) =>
  champ !== undefined && regleMontantAffichage(champ);

const enTexte = (valeur: unknown) => texteChamp(undefined, valeur);

/** A list cell: an amount for money columns, the value as text otherwise (empty when absent). */
export function texteCellule(champ: Champ | undefined, valeur: unknown, devise: string): string {
  return estColonneMontant(champ) ? formatMontant(valeur, devise) : texteChamp(champ, valeur);
}

/** A record-sheet value: an amount, or the trimmed text, or "—" when empty. */
export function texteFiche(champ: Champ, valeur: unknown, devise: string): string {
  if (estColonneMontant(champ)) return formatMontant(valeur, devise);
  const texte = texteChamp(champ, valeur).trim();
  return texte === "" ? VIDE_FICHE : texte;
}

/** The record's value in the first list column, else the first 8 characters of its id. */
export function referenceEnregistrement(module: DefinitionModule, e: Valeurs): string {
  const premiere = module.colonnes[0];
  const valeur = premiere === undefined ? "" : enTexte(e[premiere]).trim();
  return valeur !== "" ? valeur : enTexte(e.id).slice(0, 8);
}

const champDe = (module: DefinitionModule, cle: string) => module.champs.find((c) => c.cle === cle);

// ---------------------------------------------------------------- record sheet

export interface OptionsComposition {
  identite: IdentiteDocument;
  orientation: Orientation;
  maintenant?: Date;
}

export function composerFiche(
  module: DefinitionModule,
  enregistrement: Valeurs,
  options: OptionsComposition,
): DescriptionDocument {
  const { identite, orientation } = options;
  const paires = module.champs.map((champ) => [
    champ.libelle,
    texteFiche(champ, enregistrement[champ.cle], identite.devise),
  ]);
  let entetes: string[];
  let lignes: string[][];
  let largeurs: string[];
  if (orientation === "landscape") {
    // Two pairs side by side: the first half on the left, the second on the right.
    const n = Math.ceil(paires.length / 2);
    lignes = paires.slice(0, n).map((gauche, i) => [...gauche, ...(paires[i + n] ?? ["", ""])]);
    entetes = ["Rubrique", "Information", "Rubrique", "Information"];
    largeurs = ["19%", "31%", "19%", "31%"];
  } else {
    lignes = paires;
    entetes = ["Rubrique", "Information enregistrée"];
    largeurs = ["34%", "66%"];
  }
  return {
    titre: module.objetCentral,
    reference: referenceEnregistrement(module, enregistrement),
    dateDocument: aujourdhui(options.maintenant),
    structure: identite,
    entetes,
    lignes,
    alignements: entetes.map(() => "left"),
    largeursColonnes: largeurs,
    densiteTableau: "normal",
    signable: true,
    orientation,
    typeDocument: "fiche",
    ...facture(module, enregistrement, identite),
    ...avecPied(identite, module, enregistrement),
  };
}

// ---------------------------------------------------------------- invoices

const texteRempli = (v: unknown) => (typeof v === "string" ? v.trim() : "");

/** "1 180 000": an amount's digits as the amount format groups them, without the currency. */
const chiffresMontant = (n: number, devise: string) =>
  formatMontant(n, devise).slice(0, -(devise.length + 1));

/** "francs CFA", or "francs congolais" for the Congolese franc. */
export const monnaieEnLettres = (devise: string) =>
  devise.trim().toUpperCase() === "CDF" ? "francs congolais" : "francs CFA";

/** "Arrêtée la présente facture à la somme de {words} ({amount}) {currency}[ TTC]." */
export function phraseMontant(montant: number, devise: string, ttc: boolean): string {
  const n = Math.max(0, Math.floor(montant + 0.5));
  return `Arrêtée la présente facture à la somme de ${enLettres(n)} (${chiffresMontant(
    n,
    devise,
  )}) ${monnaieEnLettres(devise)}${ttc ? " TTC" : ""}.`;
}

/**
 * An invoice's totals block (when the view shows its VAT) and its amount in
 * words: the amount with tax under VAT, the amount invoiced otherwise.
 */
function facture(
  module: DefinitionModule,
  e: Valeurs,
  identite: IdentiteDocument,
): Pick<DescriptionDocument, "totaux" | "montantEnLettres"> {
  const t = module.totauxFacture;
  if (!t || !champDe(module, t.ht)) return {};
  const devise = identite.devise;
  if (!champDe(module, t.ttc)) {
    return { montantEnLettres: phraseMontant(lireNombre(e[t.ht]), devise, false) };
  }
  const ttc = lireNombre(e[t.ttc]);
  const montant = (n: unknown) => formatMontant(n, devise);
  return {
    totaux: [
      { libelle: "Total HT", montant: montant(e[t.ht]) },
      { libelle: `TVA ${formatTaux(lireNombre(e[t.taux]))} %`, montant: montant(e[t.tva]) },
      { libelle: "Total TTC", montant: montant(ttc) },
      { libelle: "Déjà encaissé", montant: montant(e[t.encaisse]) },
      { libelle: "Net à payer", montant: montant(e[t.reste]), fort: true },
    ],
    montantEnLettres: phraseMontant(ttc, devise, true),
  };
}

/**
 * The legal footer: the organisation and its registration, tax identifier,
 * regime and tax office (each part only when filled), the bank details, and
 * on an invoice the client's tax number and the certification reference.
 * Nothing when none of them is filled.
 */
export function piedLegal(
  identite: IdentiteDocument,
  module?: DefinitionModule,
  e?: Valeurs,
): string[] {
  const rccm = texteRempli(identite.rccm);
  const nif = texteRempli(identite.identifiantFiscal);
  const regime = texteRempli(identite.regimeFiscal);
  const centre = texteRempli(identite.centreImpots);
  const enregistrement = [
    rccm && `RCCM ${rccm}`,
    nif && `${libelleIdentifiantFiscal({ paysCode: identite.paysCode ?? "" })} ${nif}`,
    regime && `Régime : ${regime}`,
    centre,
  ].filter((p) => p !== "");
  const lignes: string[] = [];
  if (enregistrement.length > 0)
    lignes.push(
      [texteRempli(identite.nomOrganisme), ...enregistrement].filter(Boolean).join(" — "),
    );
  const banque = lignesNonVides(texteRempli(identite.coordonneesBancaires));
  if (banque.length > 0) lignes.push(banque.join(" · "));
  const t = module?.totauxFacture;
  if (t && e && champDe(module!, t.identifiantClient)) {
    const client = texteRempli(e[t.identifiantClient]);
    const certification = texteRempli(e[t.certification]);
    const parts = [
      client && `N° contribuable client : ${client}`,
      certification && `Référence de certification : ${certification}`,
    ].filter((p) => p !== "");
    if (parts.length > 0) lignes.push(parts.join(" — "));
  }
  return lignes;
}

const avecPied = (
  identite: IdentiteDocument,
  module?: DefinitionModule,
  e?: Valeurs,
): Pick<DescriptionDocument, "piedLegal"> => {
  const lignes = piedLegal(identite, module, e);
  return lignes.length > 0 ? { piedLegal: lignes } : {};
};

// ---------------------------------------------------------------- list

/** Column keys of a list: the module's columns, widened in landscape, cut to the page maximum. */
export function colonnesListe(module: DefinitionModule, orientation: Orientation): string[] {
  const max = FORMATS[orientation].maxColonnes;
  const cles = [...module.colonnes];
  if (orientation === "landscape") {
    for (const champ of module.champs) {
      if (cles.length >= max) break;
      if (champ.type !== "textarea" && !cles.includes(champ.cle)) cles.push(champ.cle);
    }
  }
  return cles.slice(0, max);
}

/** Title of the list shown in the A4 viewer. */
export const titreEtat = (module: DefinitionModule) => `État — ${module.nom}`;
/** Title of the export of ticked records. */
export const titreSelection = (module: DefinitionModule) => `${module.nom} — Sélection`;

export interface OptionsListe extends OptionsComposition {
  titre: string;
  /** The module's tuned alignments; without them every cell takes its default alignment. */
  alignement?: SourceAlignement;
}

export function composerListe(
  module: DefinitionModule,
  enregistrements: readonly Valeurs[],
  options: OptionsListe,
): DescriptionDocument {
  const { identite, orientation } = options;
  const alignement = options.alignement ?? sourceAlignement(preferencesDefaut());
  const cles = colonnesListe(module, orientation);
  const champs = cles.map((cle) => champDe(module, cle));
  const typeDe = (i: number) => champs[i]?.type ?? "";
  const entetes = cles.map((cle, i) => champs[i]?.libelle ?? cle);
  const lignes = enregistrements.map((e) =>
    cles.map((cle, i) => texteCellule(champs[i], e[cle], identite.devise)),
  );

  const description: DescriptionDocument = {
    titre: options.titre,
    dateDocument: aujourdhui(options.maintenant),
    structure: identite,
    entetes,
    lignes,
    densiteTableau: alignement.densite,
    signable: true,
    orientation,
    typeDocument: "liste",
    ...avecPied(identite),
  };

  const tripleEntetes = cles.map((cle, i) => alignement.effectif(LIGNE_EN_TETE, cle, typeDe(i)));
  description.alignementsEntetes = tripleEntetes;
  description.alignementsCellules = enregistrements.map((e) =>
    cles.map((cle, i) => alignement.effectif(enTexte(e.id), cle, typeDe(i))),
  );
  description.alignements = tripleEntetes.map((t) => t.h ?? "left");

  if (enregistrements.length === 1) {
    description.reference = referenceEnregistrement(module, enregistrements[0]!);
  }

  const montants = champs.map((c) => estColonneMontant(c));
  if (montants.some(Boolean) && enregistrements.length >= 2) {
    description.ligneTotaux = cles.map((cle, i) => {
      if (i === 0) return `TOTAL (${enregistrements.length})`;
      if (!montants[i]) return "";
      const total = enregistrements.reduce((s, e) => s + lireNombre(e[cle]), 0);
      return formatMontant(total, identite.devise);
    });
  }
  return description;
}

// ---------------------------------------------------------------- blank form

export function composerFicheVierge(
  module: DefinitionModule,
  options: OptionsComposition,
): DescriptionDocument {
  const { identite, orientation } = options;
  const format = FORMATS[orientation];
  const champs = module.champs.filter((c) => c.type !== "calcule").slice(0, format.maxChampsVierge);
  const entetes = ["Repère", ...champs.map((c) => c.libelle), "Reporté", "Réf. app"];
  const lignes = Array.from({ length: format.lignesVierge }, (_, k) => [
    String(k + 1),
    ...champs.map(() => ""),
    "[ ]",
    "",
  ]);
  return {
    titre: `Fiche de saisie vierge — ${module.nom}`,
    dateDocument: aujourdhui(options.maintenant),
    structure: identite,
    entetes,
    lignes,
    alignements: entetes.map(() => "left"),
    densiteTableau: "normal",
    signable: false,
    orientation,
    typeDocument: "vierge",
    ...avecPied(identite),
  };
}

// ---------------------------------------------------------------- file names

/** "module1-portrait-1767225600000.pdf": sheets, lists and selections. */
export const nomFichierDocument = (
  module: DefinitionModule,
  orientation: Orientation,
  maintenantMs: number = Date.now(),
) => `${module.id}-${orientation}-${maintenantMs}.pdf`;

/** "fiche-vierge-module1-landscape.pdf". */
export const nomFichierVierge = (module: DefinitionModule, orientation: Orientation) =>
  `fiche-vierge-${module.id}-${orientation}.pdf`;

/** File name of the PDF shared from the A4 viewer. */
export const nomFichierVisionneuse = (module: DefinitionModule, orientation: Orientation) =>
  `${module.id}-${orientation}.pdf`;

/** Appends ".pdf" unless the name already ends so. */
export const avecExtensionPdf = (nom: string) => (/\.pdf$/i.test(nom) ? nom : `${nom}.pdf`);
