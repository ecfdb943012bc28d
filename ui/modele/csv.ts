// CSV files of a module list: written with a byte-order mark, ";" between
// cells and CR LF between lines so that spreadsheet programs open them as they
// are; read back by field key or full label, one new record per data row.
//
// A spreadsheet runs a cell that begins with "=", "+", "-", "@", a tab or a
// carriage return as a formula. A text value that begins so is written with one
// leading apostrophe (as is a text that already begins with an apostrophe, so
// that it survives the way back), and reading removes exactly that apostrophe
// from the cell as written, before trimming it.
// Numbers are never marked; any other value (a list, an object, a yes/no) is
// marked like text when the text it reads as begins so.

import { champCode, prochainsCodes } from "./codes";
import { aujourdhui } from "./dates";
import type { Champ, DefinitionModule, Valeurs } from "./modele";

export const BOM = "\ufeff";
export const SEPARATEUR = ";";
export const FIN_DE_LIGNE = "\r\n";
export const TYPE_MEDIA_CSV = "text/csv;charset=utf-8";

export const MESSAGE_CSV_VIDE = "Le fichier CSV ne contient aucune donnée à importer.";
export const MESSAGE_CSV_ILLISIBLE =
  "Impossible de lire ce fichier CSV. Vérifiez l'encodage UTF-8 et les colonnes.";
export const MESSAGE_CSV_REFUSE = "Rôle Lecteur : import CSV refusé.";
export const messageExportCsv = (n: number, messageSauvegarde: string) =>
  `${n} ligne(s) CSV exportée(s). ${messageSauvegarde}`;
export const messageImportCsv = (n: number) => `${n} ligne(s) importée(s) depuis le fichier CSV.`;

const DEBUTS_FORMULE = new Set(["=", "+", "-", "@", "\t", "\r"]);
const APOSTROPHE = "'";

/** Whether a text must carry the protecting apostrophe when written. */
const aProteger = (texte: string) =>
  texte.length > 0 && (DEBUTS_FORMULE.has(texte[0]!) || texte[0] === APOSTROPHE);

/** Removes the apostrophe that writing added, and nothing else. */
export function retirerProtection(cellule: string): string {
  return cellule.length > 1 && cellule[0] === APOSTROPHE && aProteger(cellule.slice(1))
    ? cellule.slice(1)
    : cellule;
}

/** The text a value that is neither text nor a number reads as; never throws. */
function texteDeValeur(valeur: unknown): string {
  try {
    return String(valeur);
  } catch {
    return JSON.stringify(valeur) ?? "";
  }
}

/** The text of one stored value in a cell, quoted where needed. */
export function celluleCsv(valeur: unknown): string {
  let texte: string;
  if (valeur === undefined || valeur === null) texte = "";
  else if (typeof valeur === "number") texte = Number.isFinite(valeur) ? String(valeur) : "";
  else {
    // Any other value (text, yes/no, a list or an object stored by mistake)
    // is written as the text it reads as, protected like any text.
    const brut = typeof valeur === "string" ? valeur : texteDeValeur(valeur);
    texte = aProteger(brut) ? APOSTROPHE + brut : brut;
  }
  return /[;"\r\n]/.test(texte) ? `"${texte.replace(/"/g, '""')}"` : texte;
}

/** The whole file: BOM, the labels, then one line per record in the given order. */
export function ecrireCsv(module: DefinitionModule, enregistrements: readonly Valeurs[]): string {
  const lignes = [module.champs.map((c) => celluleCsv(c.libelle)).join(SEPARATEUR)];
  for (const e of enregistrements) {
    lignes.push(module.champs.map((c) => celluleCsv(e[c.cle])).join(SEPARATEUR));
  }
  return BOM + lignes.join(FIN_DE_LIGNE);
}

/** "module1-29-11-2026.csv": the module id and today's date with hyphens. */
export function nomFichierCsv(module: Pick<DefinitionModule, "id">, maintenant: Date): string {
  return `${module.id}-${aujourdhui(maintenant).replace(/\//g, "-")}.csv`;
}

/** Rows split at the line breaks outside double quotes; blank rows dropped. */
export function decouperLignes(texte: string): string[] {
  const lignes: string[] = [];
  let debut = 0;
  let dansGuillemets = false;
  for (let i = 0; i < texte.length; i++) {
    const c = texte[i];
    if (c === '"') dansGuillemets = !dansGuillemets;
    else if (c === "\n" && !dansGuillemets) {
      const fin = i > debut && texte[i - 1] === "\r" ? i - 1 : i;
      lignes.push(texte.slice(debut, fin));
      debut = i + 1;
    }
  }
  lignes.push(texte.slice(debut));
  return lignes.filter((l) => l.trim() !== "");
}

/**
 * The cells of one row exactly as written: quotes taken off, doubled quotes
 * made single, white space kept.
 */
export function cellulesBrutes(ligne: string, separateur: string): string[] {
  const cellules: string[] = [];
  let courante = "";
  let dansGuillemets = false;
  for (let i = 0; i < ligne.length; i++) {
    const c = ligne[i]!;
    if (dansGuillemets) {
      if (c === '"') {
        if (ligne[i + 1] === '"') {
          courante += '"';
          i++;
        } else dansGuillemets = false;
      } else courante += c;
    } else if (c === '"') dansGuillemets = true;
    else if (c === separateur) {
      cellules.push(courante);
      courante = "";
    } else courante += c;
  }
  cellules.push(courante);
  return cellules;
}

/** The cells of one row, each trimmed of white space at both ends. */
export function analyserLigne(ligne: string, separateur: string): string[] {
  return cellulesBrutes(ligne, separateur).map((c) => c.trim());
}

/**
 * The value of a data cell: the protecting apostrophe is taken off the cell as
 * written (a tab or a space after it belongs to the value), then the value is
 * trimmed.
 */
export const valeurCellule = (brute: string) => retirerProtection(brute).trim();

/** A numeric cell: white space removed, the first comma as decimal point; anything else 0. */
export function lireNombreCsv(cellule: string): number {
  const n = Number(cellule.replace(/\s+/g, "").replace(",", "."));
  return Number.isFinite(n) ? n : 0;
}

/** For each column, the first field whose key or full label matches it (lower-cased). */
export function correspondanceColonnes(
  module: DefinitionModule,
  entete: readonly string[],
): (Champ | null)[] {
  return entete.map((cellule) => {
    const cle = cellule.toLowerCase();
    return (
      module.champs.find((c) => c.cle.toLowerCase() === cle || c.libelle.toLowerCase() === cle) ??
      null
    );
  });
}

export type LectureCsv = { ok: true; lignes: Valeurs[] } | { ok: false; message: string };

/**
 * The values of the records a CSV text creates, in row order: mapped cells,
 * then computed fields and automatic values. A row without a code gets its own
 * next free number, after the codes of `existants` (the records already stored
 * in the module's table) and those the file itself carries. No `id` is carried.
 */
export function lireCsv(
  module: DefinitionModule,
  texte: string,
  maintenant: Date,
  existants: readonly Valeurs[] = [],
): LectureCsv {
  const lecture = etapesLecture(module, texte, maintenant, existants);
  for (;;) {
    const etape = lecture.next();
    if (etape.done) return etape.value;
  }
}

/** Rows converted between two turns given to the page. */
export const LIGNES_PAR_TRANCHE = 500;

/**
 * The same reading as `lireCsv`, `LIGNES_PAR_TRANCHE` rows at a time with
 * `pause` between, so a long file never holds the page at once.
 */
export async function lireCsvParTranches(
  module: DefinitionModule,
  texte: string,
  maintenant: Date,
  existants: readonly Valeurs[],
  pause: () => Promise<void>,
): Promise<LectureCsv> {
  const lecture = etapesLecture(module, texte, maintenant, existants);
  for (;;) {
    const etape = lecture.next();
    if (etape.done) return etape.value;
    await pause();
  }
}

/** The reading itself, stopping after each slice of rows. */
function* etapesLecture(
  module: DefinitionModule,
  texte: string,
  maintenant: Date,
  existants: readonly Valeurs[],
): Generator<void, LectureCsv> {
  const sansBom = texte.startsWith(BOM) ? texte.slice(1) : texte;
  const lignes = decouperLignes(sansBom);
  if (lignes.length < 2) return { ok: false, message: MESSAGE_CSV_VIDE };
  const separateur = lignes[0]!.includes(";") ? ";" : ",";
  const colonnes = correspondanceColonnes(module, analyserLigne(lignes[0]!, separateur));
  const resultat: Valeurs[] = [];
  for (let n = 1; n < lignes.length; n++) {
    if (n > 1 && (n - 1) % LIGNES_PAR_TRANCHE === 0) yield;
    const cellules = cellulesBrutes(lignes[n]!, separateur);
    const valeurs: Valeurs = { est_exemple: false };
    colonnes.forEach((champ, i) => {
      if (!champ || i >= cellules.length) return;
      const cellule = valeurCellule(cellules[i]!);
      // an empty rate is no rate: the row takes the organisation's, as a new invoice does
      if (champ.type === "taux" && cellule === "") return;
      valeurs[champ.cle] =
        champ.type === "entier" || champ.type === "montant" || champ.type === "taux"
          ? lireNombreCsv(cellule)
          : cellule;
    });
    for (const champ of module.champs) {
      if (champ.type === "calcule" && champ.calcule) valeurs[champ.cle] = champ.calcule(valeurs);
      else if (champ.auto && estVide(valeurs[champ.cle])) {
        valeurs[champ.cle] = champ.auto(maintenant);
      }
    }
    resultat.push(valeurs);
  }
  numeroterSansCode(module, resultat, maintenant, existants);
  return { ok: true, lignes: resultat };
}

const estVide = (v: unknown) => v === undefined || v === null || v === "";

/** Gives every row without a code its own next free number, in row order. */
function numeroterSansCode(
  module: DefinitionModule,
  lignes: Valeurs[],
  maintenant: Date,
  existants: readonly Valeurs[],
): void {
  const champ = champCode(module);
  if (!champ) return;
  const sansCode = lignes.filter((l) => estVide(l[champ.cle]));
  if (sansCode.length === 0) return;
  const pris = [...existants, ...lignes].map((l) => l[champ.cle]);
  const codes = prochainsCodes(
    champ.prefixeCode ?? "",
    maintenant.getFullYear(),
    pris,
    sansCode.length,
  );
  sansCode.forEach((l, i) => (l[champ.cle] = codes[i]));
}
