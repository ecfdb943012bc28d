// What the shell offers to the screens it shows: the module workspace reports
// its view, its title and its unsaved changes; every layer that opens over a
// screen (sub-view, dialog, drawer, A4 viewer) stacks its back handler, and the
// date picker's pop-up registers itself for the first step of a back request.

import { createContext } from "preact";
import { useContext, useLayoutEffect, useRef } from "preact/hooks";
import type { Valeurs } from "../modele/modele";
import type { GestionnaireRetour } from "./pileRetour";

export type { GestionnaireRetour } from "./pileRetour";

export type VueModule = "liste" | "formulaire" | "fiche";

export interface CanalCoque {
  signalerModifications(nonEnregistrees: boolean): void;
  /** The workspace's view and its title ("Fiche — {objet}", the module name on the list…). */
  signalerVue(vue: VueModule, titre: string): void;
  /** Records changed: the counts are refreshed. */
  signalerDonneesModifiees(): void;
  /**
   * Back layers. A layer pushes its handler when it opens and calls the returned
   * function when it closes. A back request of the shell, once its own menus and
   * modals are dealt with, calls the most recent handler only (which closes its
   * layer) and navigates only when the stack is empty.
   */
  empilerRetour(gestionnaire: GestionnaireRetour): () => void;
  /** The open date picker's close: the first thing a back request does. Returns the removal. */
  surCalendrier(fermer: () => void): () => void;
  /**
   * A form's save met a record changed since the form opened it: the conflict
   * dialog offers both versions instead of overwriting.
   */
  signalerConflitSaisie(c: ConflitSaisie): void;
}

/** The form's values and the record as stored now. */
export interface ConflitSaisie {
  table: string;
  id: string;
  local: Valeurs;
  distant: Valeurs;
}

const inactif: CanalCoque = {
  signalerModifications() {},
  signalerVue() {},
  signalerDonneesModifiees() {},
  empilerRetour: () => () => {},
  surCalendrier: () => () => {},
  signalerConflitSaisie() {},
};

export const ContexteCoque = createContext<CanalCoque>(inactif);

export const useCoque = () => useContext(ContexteCoque);

/**
 * While `ouvert` is true, the layer's `fermer` is on the back stack, above every
 * layer opened before it. The latest `fermer` is called, so it may use fresh state.
 */
export function useCoucheRetour(ouvert: boolean, fermer: () => void): void {
  const coque = useCoque();
  const dernier = useRef(fermer);
  dernier.current = fermer;
  // Registered as the layer is put on screen, before any event can reach it:
  // a Back pressed the moment a dialog appears closes that dialog.
  useLayoutEffect(() => {
    if (!ouvert) return;
    return coque.empilerRetour(() => dernier.current());
  }, [ouvert, coque]);
}
