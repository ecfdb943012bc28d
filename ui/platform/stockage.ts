// Browser key-value storage (local or per-session) behind a guard: a storage
// that cannot be read or written (private mode, quota, disabled storage) is
// ignored and the caller's defaults apply.

export interface Stockage {
  lire(cle: string): string | null;
  ecrire(cle: string, valeur: string): void;
  effacer(cle: string): void;
}

export function stockageGarde(fournir: () => Storage | undefined | null): Stockage {
  return {
    lire(cle) {
      try {
        return fournir()?.getItem(cle) ?? null;
      } catch {
        return null;
      }
    },
    ecrire(cle, valeur) {
      try {
        fournir()?.setItem(cle, valeur);
      } catch {
        // refused: the value lives only as long as this page
      }
    },
    effacer(cle) {
      try {
        fournir()?.removeItem(cle);
      } catch {
        // nothing to undo
      }
    },
  };
}

/** An in-memory storage, for tests and as a stand-in where no storage exists. */
export function stockageMemoire(initial: Record<string, string> = {}): Stockage & {
  valeurs: Map<string, string>;
} {
  const valeurs = new Map(Object.entries(initial));
  return {
    valeurs,
    lire: (cle) => valeurs.get(cle) ?? null,
    ecrire: (cle, valeur) => void valeurs.set(cle, valeur),
    effacer: (cle) => void valeurs.delete(cle),
  };
}

const g = globalThis as { localStorage?: Storage; sessionStorage?: Storage };

/** Kept across restarts of the application. */
export const stockageLocal: Stockage = stockageGarde(() => g.localStorage);
/** Kept across a reload of the page, lost when the application closes. */
export const stockageSession: Stockage = stockageGarde(() => g.sessionStorage);
