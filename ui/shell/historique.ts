// The browser's Back and Forward inside the application. The page keeps one
// guard entry above its own: a Back (button, phone gesture, keyboard) lands
// on the entry below, which becomes the application's own back request (the
// same order as its "Retour": date picker, pending navigation, menus, the
// open layer, the unsaved-changes question, then the previous screen), and
// the guard goes back on top. When there is nothing left to go back to (the
// dashboard with nothing open) the guard stays off, so the next Back leaves
// the page as usual, until the person moves inside the application again. A
// reload keeps the guard: the browser restores the entry's state.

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

const BASE = "base";
const GARDE = "garde";

const marque = (etat: unknown): unknown =>
  typeof etat === "object" && etat !== null ? (etat as { korvel?: unknown }).korvel : undefined;

export interface LienHistorique {
  /** Puts the guard back after a Back that found nothing to close, once the person moves again. */
  rearmer(): void;
  /** Stops listening. */
  delier(): void;
}

/**
 * Puts the guard entry in place and hands every Back to `retour`, which answers
 * whether the application went back itself (true) or had nothing left (false).
 */
export function relierHistorique(
  historique: HistoriqueNavigateur,
  fenetre: CibleEvenements,
  retour: () => boolean,
): LienHistorique {
  const rearmer = () => {
    if (marque(historique.state) !== GARDE) {
      historique.replaceState({ korvel: BASE }, "");
      historique.pushState({ korvel: GARDE }, "");
    }
  };
  rearmer();
  const ecouteur = (e: { state: unknown }) => {
    if (marque(e.state) !== BASE) return;
    if (retour()) historique.pushState({ korvel: GARDE }, "");
  };
  fenetre.addEventListener("popstate", ecouteur);
  return { rearmer, delier: () => fenetre.removeEventListener("popstate", ecouteur) };
}
