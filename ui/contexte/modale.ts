// The modal pattern every dialog follows: the focus moves in when it opens,
// Tab and Shift+Tab stay inside, Escape closes it wherever the focus is, and
// the focus goes back to what opened it when it closes. Dialogs opened over
// one another answer in order: only the most recent one reacts to the keys.

import type { RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

const FOCALISABLES = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(", ");

/** The controls of a box that Tab reaches, in document order, hidden ones left out. */
export function focalisables(boite: HTMLElement): HTMLElement[] {
  return [...boite.querySelectorAll<HTMLElement>(FOCALISABLES)].filter(
    (el) => el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

/**
 * Whether the focus already sits where a person chose it: inside `zone`, or on
 * a field that takes typing anywhere on the page. A first focus given when a
 * form or dialog opens then leaves it where it is.
 */
export function champDejaChoisi(zone: HTMLElement): boolean {
  const actif = document.activeElement;
  if (!(actif instanceof HTMLElement) || actif === document.body) return false;
  if (zone.contains(actif)) return true;
  return actif.matches("input, select, textarea") || actif.isContentEditable;
}

/**
 * Where Tab goes from `actuel` among `elements` (a box's controls): around the
 * ends, and to the first (or last, going back) when the focus is outside.
 */
export function suivantDansBoite<T>(elements: readonly T[], actuel: T | null, arriere: boolean) {
  if (elements.length === 0) return null;
  const i = actuel === null ? -1 : elements.indexOf(actuel);
  if (i < 0) return arriere ? elements[elements.length - 1]! : elements[0]!;
  const n = elements.length;
  return elements[(i + (arriere ? n - 1 : 1)) % n]!;
}

// The open dialogs, most recent last.
const ouvertes: object[] = [];

/**
 * Makes `boite` a modal dialog while `actif`: `fermer` runs on Escape. The
 * first control marked `data-focus-initial`, else the first control, takes the
 * focus unless the focus is already inside.
 */
export function useModale(boite: RefObject<HTMLElement>, fermer: () => void, actif = true): void {
  const dernier = useRef(fermer);
  dernier.current = fermer;
  // Wired as the dialog is put on screen, before it is painted: Escape pressed
  // the moment a dialog shows closes it, and the focus is inside from the start.
  useLayoutEffect(() => {
    if (!actif) return;
    const jeton = {};
    ouvertes.push(jeton);
    const ouvreur = document.activeElement as HTMLElement | null;
    const el = boite.current;
    if (el && !el.contains(document.activeElement)) {
      const initial = el.querySelector<HTMLElement>("[data-focus-initial]");
      const cible = initial ?? focalisables(el)[0] ?? el;
      if (cible === el && el.tabIndex < 0) el.tabIndex = -1;
      cible.focus();
    }
    const touche = (e: KeyboardEvent) => {
      if (ouvertes[ouvertes.length - 1] !== jeton || !boite.current) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        dernier.current();
      } else if (e.key === "Tab") {
        const suivant = suivantDansBoite(
          focalisables(boite.current),
          document.activeElement as HTMLElement | null,
          e.shiftKey,
        );
        e.preventDefault();
        (suivant ?? boite.current).focus();
      }
    };
    document.addEventListener("keydown", touche);
    return () => {
      document.removeEventListener("keydown", touche);
      const i = ouvertes.lastIndexOf(jeton);
      if (i >= 0) ouvertes.splice(i, 1);
      // Back to the opener, unless the person already put the focus elsewhere.
      const actuel = document.activeElement;
      const perdu = !actuel || actuel === document.body || !actuel.isConnected;
      if (ouvreur?.isConnected && (perdu || boite.current?.contains(actuel))) {
        ouvreur.focus();
      }
    };
  }, [actif]);
}
