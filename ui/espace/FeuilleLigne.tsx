// The phone's row action sheet: what can be done with one record of the list
// (open its sheet, edit it, view or print its A4 page, delete it).

import { useRef } from "preact/hooks";
import { useModale } from "../contexte/modale";
import { libelleEnregistrement, type DefinitionModule, type Valeurs } from "../modele/modele";
import { Icone } from "./commun";

export interface PropsFeuilleLigne {
  module: DefinitionModule;
  enregistrement: Valeurs;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  fermer(): void;
  ouvrirFiche(e: Valeurs): void;
  modifier(e: Valeurs): void;
  /** Absent when there is no A4 page to show or print. */
  apercu?: (e: Valeurs) => void;
  imprimer?: (e: Valeurs) => void;
  supprimer(e: Valeurs): void;
}

export function FeuilleLigne(p: PropsFeuilleLigne) {
  const { module, enregistrement: e, fermer } = p;
  const boite = useRef<HTMLDivElement>(null);
  useModale(boite, fermer, true);
  const libelle = libelleEnregistrement(module, e);
  return (
    <div class="esp-voile" onMouseDown={(ev) => ev.target === ev.currentTarget && fermer()}>
      <div ref={boite} class="esp-feuille" role="dialog" aria-modal="true" aria-label={libelle}>
        <div class="esp-feuille-tete">
          <button type="button" class="esp-bouton discret" onClick={fermer}>
            <Icone nom="chevron-gauche" taille={18} /> Retour
          </button>
          <strong>{libelle}</strong>
          <button type="button" class="esp-bouton discret" onClick={fermer}>
            Fermer
          </button>
        </div>
        <button type="button" class="esp-feuille-entree" onClick={() => p.ouvrirFiche(e)}>
          Ouvrir la fiche détaillée
        </button>
        {p.peutEcrire && (
          <button type="button" class="esp-feuille-entree" onClick={() => p.modifier(e)}>
            Modifier l'enregistrement
          </button>
        )}
        <button
          type="button"
          class="esp-feuille-entree"
          disabled={!p.apercu}
          onClick={() => {
            fermer();
            p.apercu?.(e);
          }}
        >
          Consulter / PDF A4 interne
        </button>
        <button
          type="button"
          class="esp-feuille-entree"
          disabled={!p.imprimer}
          onClick={() => {
            fermer();
            p.imprimer?.(e);
          }}
        >
          Imprimer A4
        </button>
        {p.peutSupprimer && (
          <button type="button" class="esp-feuille-entree danger" onClick={() => p.supprimer(e)}>
            Supprimer
          </button>
        )}
      </div>
    </div>
  );
}
