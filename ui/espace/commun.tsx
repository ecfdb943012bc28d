// Small pieces shared by the workspace's views: the window size hook, dialogs,
// status badges and the message bar.

import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { estClasseTelephone } from "../contexte/affichage";
import { useCoucheRetour } from "../contexte/contexte";
import { useModale } from "../contexte/modale";
import { aDesEcheances, retardAffiche } from "../modele/echeances";
import { couleurStatut, type DefinitionModule, type Valeurs } from "../modele/modele";

export interface TailleFenetre {
  largeur: number;
  hauteur: number;
  telephone: boolean;
}

function mesurer(): TailleFenetre {
  const largeur = typeof window === "undefined" ? 1024 : window.innerWidth || 1024;
  const hauteur = typeof window === "undefined" ? 800 : window.innerHeight || 800;
  const pointeurGrossier =
    typeof window !== "undefined" && !!window.matchMedia?.("(pointer: coarse)").matches;
  return {
    largeur,
    hauteur,
    telephone: estClasseTelephone({ largeur, hauteur, pointeurGrossier }),
  };
}

/** The window size and phone class, evaluated again on resize and orientation change. */
export function useFenetre(): TailleFenetre {
  const [taille, setTaille] = useState(mesurer);
  useEffect(() => {
    const maj = () => setTaille(mesurer());
    window.addEventListener("resize", maj);
    window.addEventListener("orientationchange", maj);
    return () => {
      window.removeEventListener("resize", maj);
      window.removeEventListener("orientationchange", maj);
    };
  }, []);
  return taille;
}

interface PropsDialogue {
  titre: string;
  fermer(): void;
  children: ComponentChildren;
  actions?: ComponentChildren;
  classe?: string;
  /** A close button in the header. */
  boutonFermer?: boolean;
}

/** A modal dialog over the workspace; a press on the veil or a back request closes it. */
export function Dialogue(p: PropsDialogue) {
  const boite = useRef<HTMLDivElement>(null);
  useCoucheRetour(true, p.fermer);
  useModale(boite, p.fermer);
  return (
    <div class="esp-voile" onMouseDown={(e) => e.target === e.currentTarget && p.fermer()}>
      <div
        ref={boite}
        class={`esp-modale ${p.classe ?? ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={p.titre}
      >
        <div class="esp-modale-tete">
          <h2>{p.titre}</h2>
          {p.boutonFermer && (
            <button type="button" class="esp-bouton discret" onClick={p.fermer}>
              Fermer
            </button>
          )}
        </div>
        <div class="esp-modale-corps">{p.children}</div>
        {p.actions && <div class="esp-modale-actions">{p.actions}</div>}
      </div>
    </div>
  );
}

export function Badge({ statut }: { statut: unknown }) {
  const texte = statut === null || statut === undefined ? "" : String(statut);
  if (texte === "") return null;
  return <span class={`esp-badge ${couleurStatut(texte)}`}>{texte}</span>;
}

/** A labelled one-line text field of a dialog (amounts and dates typed as text). */
export function ChampSaisie(p: {
  libelle: string;
  valeur: string;
  changer(v: string): void;
  numerique?: boolean;
  date?: boolean;
}) {
  return (
    <label class="esp-champ">
      <span>{p.libelle}</span>
      <input
        type="text"
        autoComplete="off"
        {...(p.numerique || p.date ? { inputMode: "numeric" } : {})}
        {...(p.date ? { placeholder: "JJ/MM/AAAA" } : {})}
        value={p.valeur}
        onInput={(e) => p.changer((e.currentTarget as HTMLInputElement).value)}
      />
    </label>
  );
}

/** The list column under whose date an overdue invoice says how late it is: the first date shown. */
export function colonneRetard(module: DefinitionModule, cle: string): boolean {
  if (!aDesEcheances(module)) return false;
  return (
    module.colonnes.find((c) => module.champs.some((ch) => ch.cle === c && ch.type === "date")) ===
    cle
  );
}

/** "En retard de {n} j" on an overdue invoice, nothing otherwise. */
export function BadgeRetard({ module, e }: { module: DefinitionModule; e: Valeurs }) {
  const retard = retardAffiche(module, e, new Date());
  return retard ? (
    <span class="esp-badge rouge petit esp-retard" title={retard}>
      {retard}
    </span>
  ) : null;
}

export function BarreMessage({ message, fermer }: { message: string | null; fermer(): void }) {
  if (!message) return null;
  return (
    <div class="esp-message" role="status">
      <span>{message}</span>
      <button type="button" class="esp-bouton discret" onClick={fermer}>
        Fermer
      </button>
    </div>
  );
}

/** The icon of the application's assets, drawn in the current text colour. */
export function Icone({ nom, taille = 20 }: { nom: string; taille?: number }) {
  return (
    <span
      class="esp-icone"
      aria-hidden="true"
      style={{
        WebkitMaskImage: `url("./icones/${nom}.svg")`,
        maskImage: `url("./icones/${nom}.svg")`,
        width: `${taille}px`,
        height: `${taille}px`,
      }}
    />
  );
}

/**
 * An action that writes runs once at a time: a second press (a double click)
 * while it runs is ignored, and `enCours` disables its buttons until it ends.
 */
export function useEcritureUnique(): {
  enCours: boolean;
  lancer(action: () => Promise<unknown>): Promise<void>;
} {
  const [enCours, setEnCours] = useState(false);
  const occupe = useRef(false);
  const monte = useRef(true);
  useEffect(
    () => () => {
      monte.current = false;
    },
    [],
  );
  const lancer = async (action: () => Promise<unknown>) => {
    if (occupe.current) return;
    occupe.current = true;
    setEnCours(true);
    try {
      await action();
    } finally {
      occupe.current = false;
      if (monte.current) setEnCours(false);
    }
  };
  return { enCours, lancer };
}

export const texteValeur = (v: unknown) => (v === null || v === undefined ? "" : String(v));

/** A row of buttons choosing one value among a few, the chosen one pressed. */
export function Bascule<T extends string>(p: {
  libelle: string;
  classe: string;
  choix: readonly (readonly [T, string])[];
  valeur: T;
  changer(valeur: T): void;
}) {
  return (
    <div class={p.classe} role="group" aria-label={p.libelle}>
      {p.choix.map(([v, libelle]) => (
        <button
          key={v}
          type="button"
          class={`esp-bouton${p.valeur === v ? " actif" : ""}`}
          aria-pressed={p.valeur === v}
          onClick={() => p.changer(v)}
        >
          {libelle}
        </button>
      ))}
    </div>
  );
}
