// The workspace's header (module title, record count, the way back to the
// list, the tools) and the phone's context bar over a sheet or a form.

import type { ComponentChildren } from "preact";
import type { DefinitionModule } from "../modele/modele";
import { Icone } from "./commun";

export interface PropsEntete {
  module: DefinitionModule;
  vue: "liste" | "fiche" | "formulaire";
  telephone: boolean;
  /** The list's count line. */
  compte: string;
  /** The tool buttons, shown in the header on a desktop. */
  outils: ComponentChildren;
  outilsOuverts: boolean;
  basculerOutils(): void;
  quitterVue(): void;
}

export function EnteteEspace(p: PropsEntete) {
  const { vue, telephone } = p;
  return (
    <header class="esp-entete">
      <div class="esp-entete-titre">
        <h1 tabIndex={-1}>
          <Icone nom={p.module.icone} taille={24} /> {p.module.nom}
        </h1>
        {vue === "liste" && <p class="esp-compte">{p.compte}</p>}
      </div>
      {vue !== "liste" && !telephone && (
        <button type="button" class="esp-bouton" onClick={p.quitterVue}>
          <Icone nom="chevron-gauche" taille={18} /> Retour à la liste
        </button>
      )}
      {vue === "liste" && !telephone && <div class="esp-outils">{p.outils}</div>}
      {vue === "liste" && telephone && (
        <button
          type="button"
          class="esp-bouton"
          aria-expanded={p.outilsOuverts}
          onClick={p.basculerOutils}
        >
          Outils {p.outilsOuverts ? "▴" : "▾"}
        </button>
      )}
    </header>
  );
}

/** The phone's bar over a sheet or a form: back, the view's title, close or cancel. */
export function BarreContexte(p: { titre: string; formulaire: boolean; quitter(): void }) {
  return (
    <div class="esp-barre-contexte">
      <button type="button" class="esp-bouton discret" onClick={p.quitter}>
        <Icone nom="chevron-gauche" taille={18} /> Retour
      </button>
      <span class="esp-barre-titre">{p.titre}</span>
      <button type="button" class="esp-bouton discret" onClick={p.quitter}>
        {p.formulaire ? "Annuler" : "Fermer"}
      </button>
    </div>
  );
}
