// The identity being edited on the settings screen while saves run beneath it.
// A save takes a copy of the draft; whatever the user changes while it runs
// (typing, a second image decoding) must survive the save's answer, and each
// image chosen is saved in turn, never dropped.

import type { Identite } from "../store/identite";

const memeValeur = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * The draft after a save: the saved identity, except for each field the user
 * changed since the save took its copy (`envoye`), which keeps its new value.
 */
export function brouillonApresEnregistrement(
  envoye: Identite,
  enregistre: Identite,
  courant: Identite,
): Identite {
  const resultat: Identite = { ...enregistre };
  const cles = new Set([...Object.keys(envoye), ...Object.keys(courant)]) as Set<keyof Identite>;
  for (const cle of cles) {
    if (!memeValeur(courant[cle], envoye[cle])) {
      (resultat as unknown as Record<string, unknown>)[cle] = courant[cle];
    }
  }
  return resultat;
}

/**
 * Work run one piece after another in the order given: a piece added while
 * another runs waits for it. A piece that fails does not stop the next.
 */
export interface FileTravaux {
  ajouter(travail: () => Promise<void>): Promise<void>;
}

export function creerFileTravaux(): FileTravaux {
  let queue: Promise<void> = Promise.resolve();
  return {
    ajouter(travail) {
      const suivant = queue.then(travail, travail);
      queue = suivant.catch(() => undefined);
      return suivant;
    },
  };
}
