// The alignment toolbar of the list: target, scope, horizontal, vertical,
// padding and reset.

import {
  alignementEffectif,
  LIGNE_EN_TETE,
  type Densite,
  type Horizontal,
  type PreferencesAlignement,
  type Triple,
  type Vertical,
} from "../documents/alignement";
import { champDe } from "./liste";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import type { CibleAlignement } from "./Tableaux";

interface Props {
  module: DefinitionModule;
  prefs: PreferencesAlignement;
  cible: CibleAlignement | null;
  portee: "cellule" | "colonne";
  affiches: readonly Valeurs[];
  changerPortee(portee: "cellule" | "colonne"): void;
  appliquer(choix: Triple): void;
  reinitialiser(): void;
}

const HORIZONTAUX: [Horizontal, string][] = [
  ["left", "Gauche"],
  ["center", "Centré"],
  ["right", "Droite"],
];
const VERTICAUX: [Vertical, string][] = [
  ["top", "Haut"],
  ["middle", "Milieu"],
  ["bottom", "Bas"],
];
const MARGES: [Densite, string][] = [
  ["compact", "Compact"],
  ["normal", "Normal"],
  ["confort", "Confort"],
];

/** "En-tête · {column}" or "Ligne {n} · {column}", row numbers as shown from 1. */
export function texteCible(
  module: DefinitionModule,
  cible: CibleAlignement | null,
  affiches: readonly Valeurs[],
): string {
  if (!cible) return "Cliquez sur une cellule du tableau";
  const libelle = champDe(module, cible.cle)?.libelle ?? cible.cle;
  if (cible.ligne === LIGNE_EN_TETE) return `En-tête · ${libelle}`;
  const n = affiches.findIndex((e) => String(e.id) === cible.ligne) + 1;
  return `Ligne ${n} · ${libelle}`;
}

export function BarreAlignement(p: Props) {
  const effectif = p.cible
    ? alignementEffectif(
        p.prefs,
        p.cible.ligne,
        p.cible.cle,
        champDe(p.module, p.cible.cle)?.type ?? "texte",
      )
    : { h: "left", v: "middle", pad: p.prefs.densiteGlobale };
  const bouton = (actif: boolean, texte: string, action: () => void, desactive = false) => (
    <button
      key={texte}
      type="button"
      class={`esp-bouton petit${actif ? " actif" : ""}`}
      aria-pressed={actif}
      disabled={desactive}
      onClick={action}
    >
      {texte}
    </button>
  );
  return (
    <div
      class="esp-barre-alignement"
      role="toolbar"
      aria-label="Alignement et espacement des cellules du tableau"
    >
      <span class="esp-cible-alignement">{texteCible(p.module, p.cible, p.affiches)}</span>
      <span class="esp-groupe">
        <span class="esp-groupe-titre">Portée</span>
        {bouton(p.portee === "cellule", "Cellule", () => p.changerPortee("cellule"))}
        {bouton(p.portee === "colonne", "Colonne", () => p.changerPortee("colonne"))}
      </span>
      <span class="esp-groupe">
        <span class="esp-groupe-titre">Horizontal</span>
        {HORIZONTAUX.map(([h, t]) =>
          bouton(effectif.h === h, t, () => p.appliquer({ h }), !p.cible),
        )}
      </span>
      <span class="esp-groupe">
        <span class="esp-groupe-titre">Vertical</span>
        {VERTICAUX.map(([v, t]) => bouton(effectif.v === v, t, () => p.appliquer({ v }), !p.cible))}
      </span>
      <span class="esp-groupe">
        <span class="esp-groupe-titre">Marges</span>
        {MARGES.map(([pad, t]) => bouton(effectif.pad === pad, t, () => p.appliquer({ pad })))}
      </span>
      <button type="button" class="esp-bouton petit danger" onClick={p.reinitialiser}>
        Réinitialiser
      </button>
    </div>
  );
}
