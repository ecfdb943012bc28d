// What the shell offers to the screens it shows: the module workspace reports
// its view and its unsaved changes, and registers the layers a back request
// closes (its own sub-views, the date picker's pop-up).

import { createContext } from "preact";
import { useContext } from "preact/hooks";

export type VueModule = "liste" | "formulaire" | "fiche";

export interface Calendrier {
  ouvert(): boolean;
  fermer(): void;
}

export interface CanalCoque {
  signalerModifications(nonEnregistrees: boolean): void;
  signalerVue(vue: VueModule): void;
  /** Records changed: the counts are refreshed. */
  signalerDonneesModifiees(): void;
  /** The handler answers true when it closed one of its own layers. Returns the unsubscribe. */
  surRetourModule(gestionnaire: () => boolean): () => void;
  surCalendrier(calendrier: Calendrier): () => void;
}

const inactif: CanalCoque = {
  signalerModifications() {},
  signalerVue() {},
  signalerDonneesModifiees() {},
  surRetourModule: () => () => {},
  surCalendrier: () => () => {},
};

export const ContexteCoque = createContext<CanalCoque>(inactif);

export const useCoque = () => useContext(ContexteCoque);
