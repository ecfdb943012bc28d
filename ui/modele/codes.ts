// Automatic codes: "{PREFIX}-{year}-{number}", the number being the next free
// one of that prefix and year among the records already on this device, on at
// least four digits. Invoices, interventions and cash pieces are numbered in
// order and never twice; a code typed by hand may not repeat a stored one.

import type { Champ, DefinitionModule, Valeurs } from "./modele";

/** The code field of a module (its automatic numbered field), if any. */
export function champCode(module: DefinitionModule): Champ | undefined {
  return module.champs.find((c) => c.prefixeCode !== undefined);
}

const echapper = (texte: string) => texte.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** A code in the form a user compares it: trimmed, upper-cased. */
export const codeNormalise = (valeur: unknown): string =>
  valeur === undefined || valeur === null ? "" : String(valeur).trim().toUpperCase();

/**
 * `n` codes for a prefix and year, each the next free number after the highest
 * one already used by `pris` (codes of any shape; others are ignored).
 */
export function prochainsCodes(
  prefixe: string,
  annee: number,
  pris: Iterable<unknown>,
  n = 1,
): string[] {
  const forme = new RegExp(`^${echapper(prefixe.toUpperCase())}-${annee}-(\\d+)$`);
  let dernier = 0;
  for (const code of pris) {
    const trouve = forme.exec(codeNormalise(code));
    if (trouve) dernier = Math.max(dernier, Number(trouve[1]));
  }
  const codes: string[] = [];
  for (let i = 1; i <= n; i++) {
    codes.push(`${prefixe}-${annee}-${String(dernier + i).padStart(4, "0")}`);
  }
  return codes;
}

/** The next free code of a code field among stored records. */
export function prochainCode(
  champ: Champ,
  maintenant: Date,
  existants: readonly Valeurs[],
): string {
  return prochainsCodes(
    champ.prefixeCode ?? "",
    maintenant.getFullYear(),
    existants.map((e) => e[champ.cle]),
  )[0]!;
}

export const messageCodeEnDouble = (libelle: string, code: string) =>
  `Le champ « ${libelle} » doit être unique : « ${code} » est déjà utilisé par une autre fiche.`;

/**
 * Whether the code of a record being saved repeats the code of another stored
 * record (compared trimmed, whatever the case). `cible` is the id of the
 * record being edited; an edit that keeps its stored code is never refused,
 * so older records that already shared a code stay editable.
 */
export function codeEnDouble(
  champ: Champ,
  valeurs: Valeurs,
  existants: readonly Valeurs[],
  cible: string | null,
): boolean {
  const code = codeNormalise(valeurs[champ.cle]);
  if (code === "") return false;
  if (cible !== null) {
    const stocke = existants.find((e) => String(e.id) === cible);
    if (stocke && codeNormalise(stocke[champ.cle]) === code) return false;
  }
  return existants.some((e) => String(e.id) !== cible && codeNormalise(e[champ.cle]) === code);
}

/** A record's code in its module's code field; null when the module has none or it is empty. */
export function codeDe(module: DefinitionModule, enregistrement: Valeurs): string | null {
  const champ = champCode(module);
  const code = champ ? codeNormalise(enregistrement[champ.cle]) : "";
  return code === "" ? null : code;
}

/**
 * Codes given once and kept taken after their record went: for each shape (the
 * text before the code's last number, "FAC-2026-"), only the highest is kept,
 * which is all the numbering needs.
 */
export function codesLesPlusHauts(codes: Iterable<unknown>): string[] {
  const parForme = new Map<string, { code: string; n: number }>();
  for (const brut of codes) {
    const code = codeNormalise(brut);
    const m = /^(.*?)(\d+)$/.exec(code);
    if (!m) continue;
    const n = Number(m[2]);
    const avant = parForme.get(m[1]!);
    if (!avant || n > avant.n) parForme.set(m[1]!, { code, n });
  }
  return [...parForme.values()].map((v) => v.code);
}

/**
 * What the numbering reads: the stored records, and for each code whose record
 * was deleted a stand-in holding only that code, so it is never given again.
 */
export function existantsPourNumeros(
  module: DefinitionModule,
  existants: readonly Valeurs[],
  retires: readonly string[],
): readonly Valeurs[] {
  const champ = champCode(module);
  if (!champ || retires.length === 0) return existants;
  return [...existants, ...retires.map((code) => ({ [champ.cle]: code }))];
}
