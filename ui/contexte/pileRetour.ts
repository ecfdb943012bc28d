// The stack of back handlers. Every layer that opens over a screen (a sub-view,
// a dialog, a drawer, the A4 viewer) pushes a handler when it opens and removes
// it when it closes; a back request goes to the most recent one only, so
// closing a layer gives the back request back to the layer below it.

/** Closes the layer that pushed it. */
export type GestionnaireRetour = () => void;

export interface PileRetour {
  /** Puts the handler on top; the returned function removes this entry (once, wherever it is). */
  empiler(gestionnaire: GestionnaireRetour): () => void;
  /** Hands a back request to the top handler; false when the stack is empty. */
  traiter(): boolean;
  taille(): number;
}

export function creerPileRetour(): PileRetour {
  // One object per push, so a handler pushed twice is removed entry by entry.
  const pile: { gestionnaire: GestionnaireRetour }[] = [];
  return {
    empiler(gestionnaire) {
      const entree = { gestionnaire };
      pile.push(entree);
      return () => {
        const i = pile.lastIndexOf(entree);
        if (i >= 0) pile.splice(i, 1);
      };
    },
    traiter() {
      const haut = pile[pile.length - 1];
      if (!haut) return false;
      haut.gestionnaire();
      return true;
    },
    taille: () => pile.length,
  };
}
