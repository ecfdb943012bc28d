// The list's alignment mode: the module's alignment preferences, whether the
// mode is on, the cell or column it works on, and the changes it writes.

import { useState } from "preact/hooks";
import {
  appliquerChoix,
  enregistrerPreferences,
  lirePreferences,
  nombreAjustements,
  reinitialiserPreferences,
  type Triple,
} from "../documents/alignement";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import type { Stockage } from "../platform/stockage";
import type { CibleAlignement } from "./Tableaux";

export type Portee = "cellule" | "colonne";

export function useAlignementListe(stockage: Stockage, module: DefinitionModule) {
  const [prefs, setPrefs] = useState(() => lirePreferences(stockage, module.id));
  const [actif, setActif] = useState(false);
  const [cible, setCible] = useState<CibleAlignement | null>(null);
  const [portee, setPortee] = useState<Portee>("cellule");

  /** On: the first cell of the rows shown is chosen when nothing is. */
  const basculer = (affiches: readonly Valeurs[]) => {
    if (actif) {
      setActif(false);
      return;
    }
    if (!cible && affiches.length > 0 && module.colonnes.length > 0) {
      setCible({ ligne: String(affiches[0]!.id), cle: module.colonnes[0]! });
      setPortee("cellule");
    }
    setActif(true);
  };

  const choisirCible = (c: CibleAlignement, port: Portee, activer: boolean) => {
    setCible(c);
    setPortee(port);
    if (activer) setActif(true);
  };

  return {
    prefs,
    actif,
    cible,
    portee,
    ajustements: nombreAjustements(prefs),
    basculer,
    choisirCible,
    changerPortee: setPortee,
    appliquer: (choix: Triple) =>
      setPrefs(
        enregistrerPreferences(stockage, module.id, appliquerChoix(prefs, cible, portee, choix)),
      ),
    reinitialiser: () => setPrefs(reinitialiserPreferences(stockage, module.id)),
  };
}

export type AlignementListe = ReturnType<typeof useAlignementListe>;
