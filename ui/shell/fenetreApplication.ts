// The window as the shell lays it out: its size, whether the pointer is coarse,
// and whether a phone's virtual keyboard is up, followed as they change.

import { useEffect, useState } from "preact/hooks";
import { clavierVirtuelOuvert, type Fenetre } from "../contexte/affichage";

export function lireFenetre(): Fenetre {
  const w = typeof window === "undefined" ? undefined : window;
  return {
    largeur: w?.innerWidth || 1024,
    hauteur: w?.innerHeight || 800,
    pointeurGrossier: !!w?.matchMedia?.("(pointer: coarse)").matches,
  };
}

function lireClavier(largeur: number): boolean {
  const actif = document.activeElement as HTMLInputElement | null;
  const focus =
    actif && actif !== document.body ? { balise: actif.tagName, type: actif.type } : null;
  return clavierVirtuelOuvert({
    largeur,
    hauteurInterieure: window.innerHeight,
    hauteurVisuelle: window.visualViewport?.height ?? null,
    focus,
  });
}

/** Window size, orientation and the virtual keyboard, measured again on every change. */
export function useFenetreApplication(): { fenetre: Fenetre; clavier: boolean } {
  const [fenetre, setFenetre] = useState<Fenetre>(lireFenetre);
  const [clavier, setClavier] = useState(false);
  useEffect(() => {
    const mesurer = () => {
      const f = lireFenetre();
      setFenetre(f);
      setClavier(lireClavier(f.largeur));
    };
    let minuterie = 0;
    const focusSorti = () => {
      window.clearTimeout(minuterie);
      minuterie = window.setTimeout(mesurer, 40);
    };
    window.addEventListener("resize", mesurer);
    window.addEventListener("orientationchange", mesurer);
    window.visualViewport?.addEventListener("resize", mesurer);
    document.addEventListener("focusin", mesurer);
    document.addEventListener("focusout", focusSorti);
    return () => {
      window.removeEventListener("resize", mesurer);
      window.removeEventListener("orientationchange", mesurer);
      window.visualViewport?.removeEventListener("resize", mesurer);
      document.removeEventListener("focusin", mesurer);
      document.removeEventListener("focusout", focusSorti);
      window.clearTimeout(minuterie);
    };
  }, []);
  return { fenetre, clavier };
}
