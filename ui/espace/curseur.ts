// Where the caret goes when a field rewrites what the person typed (a date mask
// adding its slashes, an amount regrouping its digits): after the same number
// of digits as before, so typing over one part of the value stays in that part.

const chiffres = (texte: string) => texte.replace(/[^0-9]/g, "");

/**
 * The caret in `reecrit` for a caret at `curseur` in `brut`. When the rewrite
 * kept the digits in order (a mask, grouping), the caret follows the digits
 * before it; otherwise (another form of the value, such as a pasted ISO date)
 * it goes to the end.
 */
export function curseurApresReecriture(brut: string, curseur: number, reecrit: string): number {
  const tous = chiffres(brut);
  const gardes = chiffres(reecrit);
  if (!tous.startsWith(gardes)) return reecrit.length;
  const avant = Math.min(chiffres(brut.slice(0, Math.max(0, curseur))).length, gardes.length);
  if (avant === 0) {
    // Nothing typed before the caret: before the first digit.
    const premier = reecrit.search(/[0-9]/);
    return premier < 0 ? reecrit.length : Math.min(premier, curseur);
  }
  let vus = 0;
  for (let i = 0; i < reecrit.length; i++) {
    if (/[0-9]/.test(reecrit[i]!) && ++vus === avant) return i + 1;
  }
  return reecrit.length;
}

/**
 * The selection in `reecrit` for a selection [debut, fin] in `brut`: a whole
 * selection stays whole (typing then replaces the value), otherwise each end
 * follows its digits.
 */
export function selectionApresReecriture(
  brut: string,
  debut: number,
  fin: number,
  reecrit: string,
): [number, number] {
  if (brut.length > 0 && debut === 0 && fin >= brut.length) return [0, reecrit.length];
  const d = curseurApresReecriture(brut, debut, reecrit);
  return [d, Math.max(d, curseurApresReecriture(brut, fin, reecrit))];
}
