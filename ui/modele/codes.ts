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
