// Whole amounts in French words, by the traditional rules: "vingt et un",
// "quatre-vingts" but "quatre-vingt-un", "deux cents" but "deux cent un",
// "mille" never takes an s and is never "un mille", "un million",
// "deux millions". Hyphens join tens and units below one hundred only.

const UNITES = [
  "zéro",
  "un",
  "deux",
  "trois",
  "quatre",
  "cinq",
  "six",
  "sept",
  "huit",
  "neuf",
  "dix",
  "onze",
  "douze",
  "treize",
  "quatorze",
  "quinze",
  "seize",
] as const;

const DIZAINES = ["", "dix", "vingt", "trente", "quarante", "cinquante", "soixante"] as const;

/** 1 to 99; `final` when nothing follows, so "quatre-vingts" keeps its s. */
function moinsDeCent(n: number, final: boolean): string {
  if (n <= 16) return UNITES[n]!;
  if (n < 20) return `dix-${UNITES[n - 10]}`;
  const d = Math.floor(n / 10);
  const u = n % 10;
  if (d === 7 || d === 9) {
    // soixante-dix… and quatre-vingt-dix…: the tens below, plus ten and more
    const base = d === 7 ? "soixante" : "quatre-vingt";
    const reste = 10 + u;
    if (d === 7 && u === 1) return "soixante et onze";
    return `${base}-${moinsDeCent(reste, false)}`;
  }
  if (d === 8)
    return u === 0 ? (final ? "quatre-vingts" : "quatre-vingt") : `quatre-vingt-${UNITES[u]}`;
  if (u === 0) return DIZAINES[d]!;
  if (u === 1) return `${DIZAINES[d]} et un`;
  return `${DIZAINES[d]}-${UNITES[u]}`;
}

/** 1 to 999; `final` when no "mille" follows (cents and quatre-vingts keep their s). */
function moinsDeMille(n: number, final: boolean): string {
  const c = Math.floor(n / 100);
  const r = n % 100;
  const parts: string[] = [];
  if (c > 0) {
    if (c === 1) parts.push("cent");
    else parts.push(r === 0 && final ? `${UNITES[c]} cents` : `${UNITES[c]} cent`);
  }
  if (r > 0) parts.push(moinsDeCent(r, final));
  return parts.join(" ");
}

/** Largest amount written in words. */
export const PLAFOND_LETTRES = 999_999_999_999;

/**
 * A whole number from 0 to 999 999 999 999 in French words; anything else
 * (a fraction is rounded, halves upward; a negative gets "moins") is refused
 * past the ceiling with a RangeError.
 */
export function enLettres(valeur: number): string {
  const n = Math.floor(valeur + 0.5);
  if (!Number.isFinite(n) || Math.abs(n) > PLAFOND_LETTRES) {
    throw new RangeError(`Montant hors limite : ${valeur}`);
  }
  if (n < 0) return `moins ${enLettres(-n)}`;
  if (n === 0) return UNITES[0];
  const milliards = Math.floor(n / 1e9);
  const millions = Math.floor((n % 1e9) / 1e6);
  const milliers = Math.floor((n % 1e6) / 1e3);
  const reste = n % 1e3;
  const parts: string[] = [];
  // "millions" and "milliards" are nouns: the number before them keeps its s.
  if (milliards > 0)
    parts.push(`${moinsDeMille(milliards, true)} milliard${milliards > 1 ? "s" : ""}`);
  if (millions > 0) parts.push(`${moinsDeMille(millions, true)} million${millions > 1 ? "s" : ""}`);
  if (milliers > 0) parts.push(milliers === 1 ? "mille" : `${moinsDeMille(milliers, false)} mille`);
  if (reste > 0) parts.push(moinsDeMille(reste, true));
  return parts.join(" ");
}
