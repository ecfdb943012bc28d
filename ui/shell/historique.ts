// The browser's Back and Forward inside the application. Each entry the page
// adds to the session history carries its number. At rest the page stands on
// its latest entry with one of its own below it, and one above it when the
// application has a screen to go forward to.
//
// A Back (button, phone gesture, keyboard) lands on the entry below and
// becomes the application's own back request (the same order as its "Retour":
// date picker, pending navigation, menus, the open layer, the unsaved-changes
// question, then the previous screen); the entry is put back on top. A Forward
// lands on the entry above and becomes the application's forward request,
// which goes through the same unsaved-changes question as any navigation.
// When there is nothing left to go back to (the dashboard with nothing open)
// no entry is put back, so the next Back leaves the page as usual, until the
// person moves inside the application again. A reload keeps the entries: the
// browser restores the current one's state.

export interface HistoriqueNavigateur {
  readonly state: unknown;
  pushState(etat: unknown, titre: string): void;
  replaceState(etat: unknown, titre: string): void;
  back(): void;
}

export interface CibleEvenements {
  addEventListener(type: "popstate", ecouteur: (e: { state: unknown }) => void): void;
  removeEventListener(type: "popstate", ecouteur: (e: { state: unknown }) => void): void;
}

/** What the application does with the browser's moves. */
export interface Deplacements {
  /** A back request: whether the application went back itself (false: nothing left). */
  retour(): boolean;
  /** A forward request: whether there was somewhere to go. */
  avancer?(): boolean;
  /** Whether a forward request would go somewhere now. */
  peutAvancer?(): boolean;
}

/** The number of an entry this page added, or null for any other entry. */
const numero = (etat: unknown): number | null => {
  if (typeof etat !== "object" || etat === null) return null;
  const n = (etat as { korvel?: unknown }).korvel;
  return typeof n === "number" && Number.isInteger(n) ? n : null;
};

const entree = (n: number) => ({ korvel: n });

export interface LienHistorique {
  /**
   * After a move inside the application: Back is captured again if a Back
   * found nothing, and a Forward that has nowhere left to go is dropped.
   */
  rearmer(): void;
  /** Stops listening. */
  delier(): void;
}

/**
 * Puts the page's entries in place and hands every Back and Forward to the
 * application. `retour` alone is enough when there is never a way forward.
 */
export function relierHistorique(
  historique: HistoriqueNavigateur,
  fenetre: CibleEvenements,
  deplacements: Deplacements | (() => boolean),
): LienHistorique {
  const d: Deplacements =
    typeof deplacements === "function" ? { retour: deplacements } : deplacements;
  const peutAvancer = () => d.peutAvancer?.() ?? false;
  let position = numero(historique.state);
  // Whether an entry above the current one leads forward, and whether the
  // entry below is one of the page's (false after a Back that found nothing).
  let avantPresent = false;
  let arme = true;
  if (position === null || position < 1) {
    historique.replaceState(entree(0), "");
    historique.pushState(entree(1), "");
    position = 1;
  }

  /**
   * Adds the entry leading forward above the current one and steps back onto
   * the current one: that step lands on `position` itself, which the listener
   * leaves alone, whenever it arrives.
   */
  const ajouterAvant = () => {
    historique.pushState(entree((position ?? 0) + 1), "");
    avantPresent = true;
    historique.back();
  };

  /** Stands on entry `n` with an entry above it when the application can go forward. */
  const poser = (n: number) => {
    historique.pushState(entree(n), "");
    position = n;
    avantPresent = false;
    if (peutAvancer()) ajouterAvant();
  };

  const ecouteur = (e: { state: unknown }) => {
    const n = numero(e.state);
    if (n === null) return;
    const courante = position ?? n;
    if (n < courante) {
      if (d.retour()) poser(courante);
      else {
        position = n;
        arme = false;
      }
    } else if (n > courante) {
      // On the entry above: the one below is the page's own, so Back stays captured.
      position = n;
      avantPresent = false;
      const avance = d.avancer?.() ?? false;
      if (avance && peutAvancer()) ajouterAvant();
    }
  };
  fenetre.addEventListener("popstate", ecouteur);
  return {
    rearmer: () => {
      if (!arme || (avantPresent && !peutAvancer())) {
        historique.pushState(entree((position ?? 0) + 1), "");
        position = (position ?? 0) + 1;
        arme = true;
        avantPresent = false;
      }
      // The application's own "Retour" left a screen: Forward leads back to it.
      if (!avantPresent && peutAvancer()) ajouterAvant();
    },
    delier: () => fenetre.removeEventListener("popstate", ecouteur),
  };
}
