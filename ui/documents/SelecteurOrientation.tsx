// The orientation selector of a kind of document: "Orientation :" then
// "Portrait" and "Paysage", the chosen one in the primary style. It reports the
// choice to its owner and stores nothing itself.

import { libelleCourt, type Orientation } from "./formats";
import { ORIENTATIONS_RECOMMANDEES, type TypeDocument } from "./orientation";
import "./documents.css";

export interface ProprietesSelecteur {
  type: TypeDocument;
  valeur: Orientation;
  choisir: (orientation: Orientation) => void;
  /** Test identifier prefix: "-selecteur", "-portrait" and "-landscape" follow it. */
  prefixe: string;
  /** The compact form leaves out the recommendation. */
  compact?: boolean;
}

export function SelecteurOrientation(p: ProprietesSelecteur) {
  return (
    <div
      class="doc-orientation"
      role="radiogroup"
      aria-label="Orientation du document A4 (impression et PDF)"
      data-testid={`${p.prefixe}-selecteur`}
    >
      <span>Orientation :</span>
      {(["portrait", "landscape"] as const).map((o) => (
        <button
          key={o}
          type="button"
          role="radio"
          aria-checked={o === p.valeur}
          class={`doc-bouton${o === p.valeur ? " primaire" : ""}`}
          data-testid={`${p.prefixe}-${o}`}
          onClick={() => p.choisir(o)}
        >
          {libelleCourt(o)}
        </button>
      ))}
      {!p.compact && (
        <span class="doc-orientation-recommande">
          (Recommandé : {libelleCourt(ORIENTATIONS_RECOMMANDEES[p.type])})
        </span>
      )}
    </div>
  );
}
