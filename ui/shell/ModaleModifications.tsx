import { useRef } from "preact/hooks";
import { useModale } from "../contexte/modale";

interface Props {
  continuer(): void;
  quitter(): void;
}

/** Asked before leaving a module form that holds unsaved changes. */
export function ModaleModifications({ continuer, quitter }: Props) {
  const boite = useRef<HTMLDivElement>(null);
  useModale(boite, continuer);
  return (
    <div class="voile" onClick={(e) => e.target === e.currentTarget && continuer()}>
      <div
        ref={boite}
        class="modale"
        role="dialog"
        aria-modal="true"
        aria-labelledby="titre-modifs"
        aria-describedby="texte-modifs"
      >
        <h2 id="titre-modifs">Modifications non enregistrées</h2>
        <p id="texte-modifs">
          Un formulaire en cours comporte des modifications non enregistrées. Voulez-vous rester sur
          ce formulaire ou quitter sans enregistrer ?
        </p>
        <div class="actions-modale">
          <button type="button" class="bouton primaire" data-focus-initial onClick={continuer}>
            Continuer la saisie
          </button>
          <button type="button" class="bouton danger" onClick={quitter}>
            Quitter sans enregistrer
          </button>
        </div>
      </div>
    </div>
  );
}
