// Shared helpers of the benchmarks: timing and a printed line per figure.

import type { Page } from "playwright-core";

export async function chronometrer(action: () => unknown): Promise<number> {
  const debut = performance.now();
  await action();
  return performance.now() - debut;
}

/** Best of `essais` runs, after one warm-up run. */
export async function meilleurTemps(action: () => unknown, essais = 3): Promise<number> {
  await action();
  let meilleur = Number.POSITIVE_INFINITY;
  for (let i = 0; i < essais; i++) meilleur = Math.min(meilleur, await chronometrer(action));
  return meilleur;
}

export function rapporter(titre: string, lignes: [string, string][]): void {
  const largeur = Math.max(...lignes.map(([nom]) => nom.length));
  const texte = [titre, ...lignes.map(([nom, valeur]) => `  ${nom.padEnd(largeur)}  ${valeur}`)];
  process.stdout.write(`\n${texte.join("\n")}\n`);
}

export const ms = (x: number) => `${x.toFixed(1)} ms`;

/** One keystroke in the list's search box until the list is painted (the second frame after its render). */
export function frappeRecherche(page: Page, texte: string): Promise<number> {
  return page.evaluate(
    (t) =>
      new Promise<number>((ok) => {
        const champ = document.querySelector<HTMLInputElement>(".esp-recherche")!;
        const debut = performance.now();
        champ.value = t;
        champ.dispatchEvent(new InputEvent("input", { bubbles: true }));
        setTimeout(
          () =>
            requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now() - debut))),
          0,
        );
      }),
    texte,
  );
}
