// The module model: the shape of a module definition and of its fields, and the
// pure rules every screen applies to them (new-record values, computed values,
// amount rules and formats, number entry, form labels, record label, status
// colour, indicators). No module has code of its own here.

import { aujourdhui } from "./dates";
import { prochainCode } from "./codes";

export type TypeChamp =
  | "texte"
  | "textarea"
  | "select"
  | "statut"
  | "entier"
  | "montant"
  | "taux"
  | "calcule"
  | "date"
  | "reference"
  | "jours";

/** A business value: text (possibly empty) or a number. */
export type Valeur = string | number;

/** A record as stored: business fields plus system fields; any member may hold anything. */
export type Valeurs = Record<string, unknown>;

export interface Champ {
  cle: string;
  libelle: string;
  type: TypeChamp;
  obligatoire?: boolean;
  court?: boolean;
  options?: readonly string[];
  /** For `reference` fields: the table pointed to. */
  reference?: string;
  /** Value of the field in a new record, from the current time. */
  auto?: (maintenant: Date) => Valeur;
  /** For numbered code fields: the prefix of "{PREFIX}-{year}-{number}". */
  prefixeCode?: string;
  /** For number fields: the smallest and largest whole number accepted. */
  bornes?: readonly [number, number];
  /** Formula of a `calcule` field. */
  calcule?: (valeurs: Valeurs) => number;
  /**
   * The value a new record's field takes from the other fields (computed ones
   * included) until the person picks one, e.g. a payment state from the amounts.
   */
  deduit?: (valeurs: Valeurs) => Valeur;
  /** Shown only while the organisation is subject to VAT (see tva.ts). */
  assujetti?: true;
  /** A new record takes the organisation's VAT rate. */
  tauxOrganisme?: true;
  /**
   * A due date: the date field named here plus the organisation's payment
   * delay, followed until the person picks one (see echeances.ts).
   */
  echeanceApres?: string;
  /** Shown only in the organisation's own view, which follows due dates (see echeances.ts). */
  suiviEcheances?: true;
  /** A check of a filled text field's form: the message refusing it, or null. */
  verifier?: (texte: string) => string | null;
}

/** What an indicator may read besides the records: today, the payment delay. */
export interface ContexteIndicateur {
  maintenant: Date;
  delaiPaiementJours: number;
}

export interface Indicateur {
  libelle: string;
  formule: (enregistrements: readonly Valeurs[], contexte: ContexteIndicateur) => number;
  estMontant?: boolean;
  /** Shown after the figure ("%"). */
  unite?: string;
  /** When present, the indicator is shown only while it holds for the records. */
  visible?: (enregistrements: readonly Valeurs[]) => boolean;
}

export interface DescripteurDocument {
  id: string;
  nom: string;
  format: "A4";
  signable: true;
}

export interface DefinitionModule {
  id: string;
  nom: string;
  nomCourt: string;
  icone: string;
  table: string;
  objetCentral: string;
  champs: readonly Champ[];
  colonnes: readonly string[];
  triDefaut: { colonne: string; sens: "asc" | "desc" };
  indicateurs: readonly Indicateur[];
  documents: readonly DescripteurDocument[];
  exemples: readonly Valeurs[];
  /**
   * Fields this view does not show, whose stored values a record keeps: an
   * edit carries them and their formulas still follow the other fields.
   */
  champsCaches?: readonly Champ[];
  /** List columns while the organisation is subject to VAT, when they differ. */
  colonnesAssujetti?: readonly string[];
  /** The fields an invoice's totals block reads (see tva.ts). */
  totauxFacture?: ChampsTotaux;
  /** The organisation's payment delay in days, on the view it works with (see echeances.ts). */
  delaiPaiementJours?: number;
}

/** Keys of the fields that make an invoice's totals. */
export interface ChampsTotaux {
  ht: string;
  taux: string;
  tva: string;
  ttc: string;
  encaisse: string;
  reste: string;
  identifiantClient: string;
  certification: string;
}

export const DEVISE_DEFAUT = "FCFA";

const ESPACE_INSECABLE = "\u00a0";
const ESPACE_FINE_INSECABLE = "\u202f";

/** A value read as a number: numbers as they are, numeric text parsed, anything else 0. */
export function lireNombre(valeur: unknown): number {
  let n = Number.NaN;
  if (typeof valeur === "number") n = valeur;
  else if (typeof valeur === "string") n = valeur.trim() === "" ? 0 : Number(valeur);
  return Number.isFinite(n) ? n : 0;
}

/** Sum of one field over records, each value read as a number. */
export function somme(enregistrements: readonly Valeurs[], cle: string): number {
  return enregistrements.reduce((total, e) => total + lireNombre(e[cle]), 0);
}

// ---------------------------------------------------------------- new and computed values

/**
 * Values of a new record, in field order. A code field takes the next free
 * number among `existants`, the records of the module's table already stored.
 */
export function nouvellesValeurs(
  module: DefinitionModule,
  maintenant = new Date(),
  existants: readonly Valeurs[] = [],
): Valeurs {
  const valeurs: Valeurs = {};
  for (const champ of module.champs) {
    if (champ.prefixeCode !== undefined)
      valeurs[champ.cle] = prochainCode(champ, maintenant, existants);
    else if (champ.auto) valeurs[champ.cle] = champ.auto(maintenant);
    else if (champ.type === "date") valeurs[champ.cle] = aujourdhui(maintenant);
    else if ((champ.type === "select" || champ.type === "statut") && champ.options?.length) {
      valeurs[champ.cle] = champ.options[0];
    } else valeurs[champ.cle] = "";
  }
  return valeursDeduites(module, valeurs);
}

/** The values with every deduced field not in `choisis` taken from the others. */
export function valeursDeduites(
  module: DefinitionModule,
  valeurs: Valeurs,
  choisis: ReadonlySet<string> = new Set(),
): Valeurs {
  const deduits = module.champs.filter((c) => c.deduit && !choisis.has(c.cle));
  if (deduits.length === 0) return valeurs;
  const { lues } = calculer(module, valeurs);
  const suivantes: Valeurs = { ...valeurs };
  for (const champ of deduits) suivantes[champ.cle] = champ.deduit!(lues);
  return suivantes;
}

/**
 * The computed fields evaluated in field order, a later formula seeing the
 * results of earlier ones. Formulas read number fields as the form reads them:
 * text still being typed counts as its digits, and text the form refuses
 * ("500.000", "1,5") counts as nothing instead of the decimal it resembles.
 * `copie` keeps the values as given; `lues` holds what the formulas read.
 */
function calculer(module: DefinitionModule, valeurs: Valeurs): { copie: Valeurs; lues: Valeurs } {
  const copie: Valeurs = { ...valeurs };
  const lues: Valeurs = { ...valeurs };
  for (const champ of module.champs) {
    const v = lues[champ.cle];
    if ((champ.type === "entier" || champ.type === "montant") && typeof v === "string") {
      const lu = lireNombreSaisi(v, champ.libelle);
      lues[champ.cle] = "valeur" in lu ? lu.valeur : "";
    } else if (champ.type === "taux" && typeof v === "string") {
      const lu = lireTauxSaisi(v, champ.libelle);
      lues[champ.cle] = "valeur" in lu ? lu.valeur : "";
    }
  }
  for (const champ of module.champs) {
    if (champ.type === "calcule" && champ.calcule) {
      copie[champ.cle] = lues[champ.cle] = champ.calcule(lues);
    }
  }
  for (const champ of module.champsCaches ?? []) {
    if (champ.type === "calcule" && champ.calcule && champ.cle in copie) {
      copie[champ.cle] = lues[champ.cle] = champ.calcule(lues);
    }
  }
  return { copie, lues };
}

/** A copy of the values with every computed field evaluated in field order. */
export function valeursCalculees(module: DefinitionModule, valeurs: Valeurs): Valeurs {
  return calculer(module, valeurs).copie;
}

// ---------------------------------------------------------------- amount rules

type ChampRegle = Pick<Champ, "cle" | "type"> & { libelle?: string };

const contientUn = (texte: string, morceaux: readonly string[]) =>
  morceaux.some((m) => texte.includes(m));

/** Amount in lists, sorts, record sheet, documents and messages. */
export function regleMontantAffichage(champ: ChampRegle): boolean {
  if (champ.type === "montant") return true;
  return (
    champ.type === "calcule" &&
    contientUn(champ.cle, ["total", "reste", "valeur", "montant", "cout", "recette"])
  );
}

/** Amount on the phone list (column choice, cells, total line). */
export function regleMontantCompact(champ: ChampRegle): boolean {
  if (champ.type === "montant") return true;
  return (
    champ.type === "calcule" &&
    contientUn(champ.cle, [
      "montant",
      "solde",
      "total",
      "verse",
      "attendu",
      "arriere",
      "avance",
      "cout",
      "prix",
      "part_",
    ]) &&
    !contientUn(champ.cle, ["moyenne", "pct"])
  );
}

const CODE_DEVISE = /FCFA|XAF|XOF|CDF|F\s*CFA/i;

/** Currency suffix on the form label. */
export function regleDeviseLibelle(champ: ChampRegle): boolean {
  if (champ.type === "montant") return true;
  if (champ.type !== "calcule") return false;
  const parCle =
    contientUn(champ.cle, [
      "montant",
      "solde",
      "total",
      "part_",
      "reste",
      "arriere",
      "avance",
      "cout",
      "prix",
    ]) && !contientUn(champ.cle, ["moyenne", "pct", "pourcent"]);
  return parCle || CODE_DEVISE.test(champ.libelle ?? "");
}

// ---------------------------------------------------------------- amounts and numbers

function grouper(chiffres: string, separateur: string): string {
  return chiffres.replace(/\B(?=(\d{3})+(?!\d))/g, separateur);
}

function chiffresEntier(n: number): string {
  return BigInt(Math.abs(n)).toString();
}

/** "380 000 FCFA": whole units, halves upward, digits grouped with no-break spaces. */
export function formatMontant(valeur: unknown, devise: string = DEVISE_DEFAUT): string {
  const n = Math.round(lireNombre(valeur));
  const signe = n < 0 ? "-" : "";
  return `${signe}${grouper(chiffresEntier(n), ESPACE_INSECABLE)} ${devise}`;
}

const BLANCS = /[\s\u00a0\u202f]/g;

/**
 * Text of an unfocused `entier` or `montant` input: 1234567 shows "1 234 567"
 * (narrow spaces). Text the field refused ("1.200", "12,7") shows as typed,
 * next to its message, never as the number it was not read as.
 */
export function afficherNombreSaisi(valeur: unknown): string {
  if (valeur === "" || valeur === null || valeur === undefined) return "";
  const texte = String(valeur);
  const nettoye = texte.replace(BLANCS, "");
  if (typeof valeur !== "number" && !/^-?\d+$/.test(nettoye)) return texte;
  const n = Number(nettoye);
  if (!Number.isFinite(n)) return texte;
  const entier = Math.trunc(n);
  return `${entier < 0 ? "-" : ""}${grouper(chiffresEntier(entier), ESPACE_FINE_INSECABLE)}`;
}

/** Largest amount or quantity a number field takes. */
export const PLAFOND_NOMBRE = 999_999_999_999;

const messagePlafond = (libelle: string) =>
  `Le champ « ${libelle} » ne peut pas dépasser ${grouper(String(PLAFOND_NOMBRE), ESPACE_INSECABLE)}.`;

/** What typed number text gives: the stored value, or why it is refused. */
export type LectureNombre = { valeur: number | "" } | { erreur: string };

/**
 * Typed number text read strictly: digits grouped by any kind of space, an
 * optional leading "-". Anything else (a letter, a decimal comma or point) is
 * refused with a message naming the field, never read another way.
 */
export function lireNombreSaisi(texte: string, libelle: string): LectureNombre {
  const garde = texte.replace(BLANCS, "");
  if (garde === "" || garde === "-") return { valeur: "" };
  if (/^-?\d+$/.test(garde)) {
    const n = Number(garde);
    return Math.abs(n) > PLAFOND_NOMBRE ? { erreur: messagePlafond(libelle) } : { valeur: n };
  }
  if (/^-?\d*[.,]\d*$/.test(garde) && /\d/.test(garde)) {
    return {
      erreur: `Le champ « ${libelle} » attend un nombre entier, sans virgule ni point (« ${texte.trim()} » refusé).`,
    };
  }
  const intrus = [...garde].find((c, i) => !/\d/.test(c) && !(c === "-" && i === 0)) ?? garde;
  return {
    erreur: `Le champ « ${libelle} » n'accepte que des chiffres : « ${texte.trim()} » contient « ${intrus} ».`,
  };
}

/** The refusal of a number field's value (typed text or stored number), or null. */
export function erreurNombre(
  champ: Pick<Champ, "libelle" | "type" | "bornes">,
  valeur: unknown,
): string | null {
  if (champ.type === "taux") {
    const lu = lireTauxSaisi(typeof valeur === "number" ? String(valeur) : valeur, champ.libelle);
    return "erreur" in lu ? lu.erreur : null;
  }
  if (champ.type !== "entier" && champ.type !== "montant") return null;
  let n: number | "" = "";
  if (typeof valeur === "string") {
    const lu = lireNombreSaisi(valeur, champ.libelle);
    if ("erreur" in lu) return lu.erreur;
    n = lu.valeur;
  } else if (typeof valeur === "number") {
    if (Math.abs(valeur) > PLAFOND_NOMBRE) return messagePlafond(champ.libelle);
    n = valeur;
  }
  const bornes = champ.bornes;
  if (bornes && n !== "" && (n < bornes[0] || n > bornes[1] || !Number.isInteger(n))) {
    return messageBornes(champ.libelle, bornes);
  }
  return null;
}

// ---------------------------------------------------------------- rates

/** Highest rate a rate field takes, in percent. */
export const PLAFOND_TAUX = 100;

/**
 * A typed rate: 0 to 100 with at most two decimals, a comma or a point before
 * them ("19,25" and "19.25" are both 19.25). Empty text is no rate.
 */
export function lireTauxSaisi(texte: unknown, libelle: string): LectureNombre {
  const brut =
    typeof texte === "string" ? texte : texte === undefined || texte === null ? "" : String(texte);
  const garde = brut.replace(BLANCS, "");
  if (garde === "") return { valeur: "" };
  if (!/^\d+([.,]\d{1,2})?$/.test(garde) || Number(garde.replace(",", ".")) > PLAFOND_TAUX) {
    return {
      erreur: `Le champ « ${libelle} » attend un taux de 0 à 100, avec deux décimales au plus (« ${brut.trim()} » refusé).`,
    };
  }
  return { valeur: Number(garde.replace(",", ".")) };
}

/** A rate as French text: 18 gives "18", 19.25 gives "19,25"; other values as they are. */
export function formatTaux(valeur: unknown): string {
  if (valeur === "" || valeur === null || valeur === undefined) return "";
  const n = typeof valeur === "number" ? valeur : Number(String(valeur).replace(",", "."));
  if (!Number.isFinite(n)) return String(valeur);
  return String(Math.round(n * 100) / 100).replace(".", ",");
}

/** A value that is not an amount, as lists and sheets show it: a rate in French, the rest as stored. */
export function texteChamp(champ: Pick<Champ, "type"> | undefined, valeur: unknown): string {
  if (valeur === undefined || valeur === null) return "";
  return champ?.type === "taux" ? formatTaux(valeur) : String(valeur);
}

export const messageBornes = (libelle: string, [min, max]: readonly [number, number]) =>
  `Le champ « ${libelle} » attend un nombre entier de ${min} à ${max}.`;

// ---------------------------------------------------------------- form label, hint, placeholder

export interface PresentationChamp {
  /** Label shown in forms and the record sheet, currency suffix included. */
  libelle: string;
  /** The same with " *" for a required field. */
  libelleAffiche: string;
  /** Text under the input and behind the "?" marker. */
  aide: string;
  /** Placeholder of text inputs and notes; empty for the other controls. */
  exemple: string;
  /** Tooltip of the label. */
  infobulle: string;
}

const LONGUEUR_LIBELLE = 22;
const MOTS_LIAISON = new Set([
  "de",
  "du",
  "des",
  "la",
  "le",
  "les",
  "d'",
  "l'",
  "et",
  "ou",
  "en",
  "à",
  "pour",
]);
const DEVISES_AIDE = new Set(["fcfa", "xaf", "xof", "cdf"]);

const majusculeInitiale = (texte: string) => texte.charAt(0).toUpperCase() + texte.slice(1);

function raccourcir(base: string): string {
  if (base.length <= LONGUEUR_LIBELLE) return base;
  const mots = base.split(" ");
  let texte = mots[0]!;
  for (const mot of mots.slice(1)) {
    const suivant = `${texte} ${mot}`;
    if (suivant.length > LONGUEUR_LIBELLE && texte.length >= 6) break;
    texte = suivant;
  }
  if (texte.length < 5) return base;
  const derniers = texte.split(" ");
  if (derniers.length > 1 && MOTS_LIAISON.has(derniers[derniers.length - 1]!.toLowerCase())) {
    derniers.pop();
  }
  return derniers.join(" ");
}

const AIDE_PAR_TYPE: Partial<Record<TypeChamp, string>> = {
  montant: "Chiffres uniquement (espaces auto)",
  entier: "Nombre entier, chiffres uniquement",
  taux: "Pourcentage, deux décimales au plus (ex. 19,25)",
  calcule: "Calcul automatique en temps réel",
  select: "Choisir une option",
  statut: "Choisir une option",
  textarea: "Notes facultatives",
  jours: "Choisir les jours",
};

export function presentationChamp(
  champ: Pick<Champ, "cle" | "libelle" | "type" | "obligatoire">,
  devise: string = DEVISE_DEFAUT,
): PresentationChamp {
  const complet = champ.libelle.trim() || champ.cle;
  const precision = /\(([^)]*)\)/.exec(complet)?.[1]?.trim() ?? "";
  const base = raccourcir(
    majusculeInitiale(
      complet
        .replace(/\s*\([^)]*\)/g, "")
        .replace(/ {2,}/g, " ")
        .trim(),
    ),
  );
  const libelle = regleDeviseLibelle({ ...champ, libelle: complet }) ? `${base} (${devise})` : base;
  const basse = base.toLowerCase();
  const aide =
    precision &&
    precision !== "%" &&
    !DEVISES_AIDE.has(precision.toLowerCase()) &&
    precision.toLowerCase() !== "auto"
      ? majusculeInitiale(precision)
      : (AIDE_PAR_TYPE[champ.type] ?? `Renseigner : ${basse}`);
  let exemple = "";
  if (champ.type === "montant") exemple = "Ex. 25 000";
  else if (champ.type === "entier") exemple = "Ex. 1";
  else if (champ.type === "taux") exemple = "Ex. 18";
  else if (champ.type === "textarea") exemple = "Précisions ou notes (facultatif)";
  else if (champ.type === "texte" || champ.type === "reference") exemple = `Saisir ${basse}`;
  return {
    libelle,
    libelleAffiche: champ.obligatoire ? `${libelle} *` : libelle,
    aide,
    exemple,
    infobulle: `${complet} — ${aide}`,
  };
}

// ---------------------------------------------------------------- record label, status colour

const texteDe = (valeur: unknown) =>
  valeur === null || valeur === undefined ? "" : String(valeur).trim();

/** The text that stands for a record: designation, else its number/reference/code, else its id. */
export function libelleEnregistrement(module: DefinitionModule, enregistrement: Valeurs): string {
  const designation = texteDe(enregistrement.designation);
  if (designation) return designation;
  for (const champ of module.champs) {
    if (/^(numero|reference|code)/.test(champ.cle)) {
      const valeur = texteDe(enregistrement[champ.cle]);
      if (valeur) return valeur;
    }
  }
  return texteDe(enregistrement.id);
}

export type CouleurStatut = "vert" | "orange" | "rouge" | "gris" | "bleu";

const COULEURS: readonly [CouleurStatut, readonly string[]][] = [
  ["vert", ["pay", "valid", "term", "actif", "service", "confirm"]],
  ["orange", ["attent", "cours", "bas", "planif", "garage", "suivi"]],
  ["rouge", ["annul", "rejet", "retard", "suspend"]],
  ["gris", ["archiv"]],
];

export function couleurStatut(statut: unknown): CouleurStatut {
  const texte = texteDe(statut).toLowerCase();
  return COULEURS.find(([, morceaux]) => contientUn(texte, morceaux))?.[0] ?? "bleu";
}

// ---------------------------------------------------------------- indicators

export interface IndicateurEvalue {
  libelle: string;
  valeur: number;
  estMontant: boolean;
  /** The figure as shown: amount format, or plain decimal text. */
  texte: string;
}

export function evaluerIndicateurs(
  module: DefinitionModule,
  enregistrements: readonly Valeurs[],
  devise: string = DEVISE_DEFAUT,
  maintenant: Date = new Date(),
): IndicateurEvalue[] {
  const contexte: ContexteIndicateur = {
    maintenant,
    delaiPaiementJours: module.delaiPaiementJours ?? 30,
  };
  return module.indicateurs
    .filter((indicateur) => indicateur.visible?.(enregistrements) ?? true)
    .map((indicateur) => {
      const valeur = indicateur.formule(enregistrements, contexte);
      const estMontant = indicateur.estMontant === true;
      let texte = estMontant ? formatMontant(valeur, devise) : String(valeur);
      if (Number.isNaN(valeur)) texte = "\u2014";
      else if (indicateur.unite) texte += `${ESPACE_INSECABLE}${indicateur.unite}`;
      return { libelle: indicateur.libelle, valeur, estMontant, texte };
    });
}

/** Whether a field of the module is its single status field. */
export function champStatut(module: DefinitionModule): Champ | undefined {
  return module.champs.find((c) => c.type === "statut");
}
