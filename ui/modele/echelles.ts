// Axes of the dashboard's charts: a round top value and its ticks, and the
// short amount written beside an axis ("1,5 M", "250 k").

/** Round bounds and ticks covering [min(0, bas), max(0, haut)], about `n` steps. */
export function echelle(
  bas: number,
  haut: number,
  n = 4,
): { min: number; max: number; pas: number; graduations: number[] } {
  const min0 = Math.min(0, bas);
  const max0 = Math.max(0, haut);
  const etendue = max0 - min0;
  if (etendue <= 0) return { min: 0, max: 1, pas: 1, graduations: [0, 1] };
  const brut = etendue / n;
  const puissance = 10 ** Math.floor(Math.log10(brut));
  const pas = [1, 2, 2.5, 5, 10].map((f) => f * puissance).find((p) => p >= brut)!;
  const min = Math.floor(min0 / pas) * pas;
  const max = Math.ceil(max0 / pas) * pas;
  const graduations: number[] = [];
  for (let v = min; v <= max + pas / 2; v += pas) graduations.push(Math.round(v * 1e6) / 1e6);
  return { min, max, pas, graduations };
}

/** A short axis label: 1 500 000 → "1,5 M", 250 000 → "250 k", 900 → "900". */
export function montantCourt(n: number): string {
  const a = Math.abs(n);
  const signe = n < 0 ? "-" : "";
  const avec = (v: number, u: string) =>
    `${signe}${(Math.round(v * 10) / 10).toString().replace(".", ",")}\u00a0${u}`;
  if (a >= 1e9) return avec(a / 1e9, "Md");
  if (a >= 1e6) return avec(a / 1e6, "M");
  if (a >= 1e3) return avec(a / 1e3, "k");
  return `${signe}${Math.round(a)}`;
}
