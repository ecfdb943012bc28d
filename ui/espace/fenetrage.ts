// Windowed rows: only the rows inside the scrolled area (plus a margin) are
// drawn, so a list of 20,000 records costs what a screenful costs.

export interface Tranche {
  debut: number;
  fin: number;
  avant: number;
  apres: number;
}

/** Rows [debut, fin) to draw, and the blank heights above and below them. */
export function trancheVisible(
  nombre: number,
  hauteurLigne: number,
  defilement: number,
  hauteurVue: number,
  marge = 8,
): Tranche {
  if (nombre === 0 || hauteurLigne <= 0) return { debut: 0, fin: 0, avant: 0, apres: 0 };
  const premier = Math.floor(Math.max(0, defilement) / hauteurLigne);
  const debut = Math.max(0, Math.min(nombre - 1, premier - marge));
  const visibles = Math.ceil(Math.max(hauteurVue, hauteurLigne) / hauteurLigne);
  const fin = Math.min(nombre, premier + visibles + marge);
  return {
    debut,
    fin: Math.max(fin, debut + 1),
    avant: debut * hauteurLigne,
    apres: (nombre - Math.max(fin, debut + 1)) * hauteurLigne,
  };
}
