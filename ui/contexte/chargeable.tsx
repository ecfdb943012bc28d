// A screen loaded the first time it is shown: its script comes as a chunk of
// its own, so the page a phone opens first carries none of it. Once loaded it
// renders at once; while loading, a status line; a chunk that cannot be read
// (the server gone, the page left open across an update) says so in French and
// can be tried again.

import type { ComponentType, FunctionComponent } from "preact";
import { useEffect, useState } from "preact/hooks";

export const TEXTE_CHARGEMENT_ECRAN = "Chargement de l'écran…";
export const MESSAGE_CHARGEMENT_IMPOSSIBLE =
  "Impossible de charger cet écran. Vérifiez la connexion puis réessayez.";

export function chargeable<P extends object>(
  charger: () => Promise<ComponentType<P>>,
): FunctionComponent<P> & { precharger(): Promise<ComponentType<P>>; estCharge(): boolean } {
  let charge: ComponentType<P> | null = null;
  let enCours: Promise<ComponentType<P>> | null = null;
  const precharger = () => {
    enCours ??= charger().then(
      (c) => (charge = c),
      (e: unknown) => {
        enCours = null;
        throw e;
      },
    );
    return enCours;
  };
  function Chargeable(props: P) {
    const [, setPret] = useState(0);
    const [echec, setEchec] = useState(false);
    useEffect(() => {
      if (charge || echec) return;
      let vivant = true;
      precharger().then(
        () => vivant && setPret((n) => n + 1),
        () => vivant && setEchec(true),
      );
      return () => {
        vivant = false;
      };
    }, [echec]);
    if (charge) {
      const C = charge;
      return <C {...props} />;
    }
    if (echec) {
      return (
        <div class="chargement-ecran" role="alert">
          <p>{MESSAGE_CHARGEMENT_IMPOSSIBLE}</p>
          <button type="button" class="btn" onClick={() => setEchec(false)}>
            Réessayer
          </button>
        </div>
      );
    }
    return (
      <div class="chargement-ecran" role="status">
        {TEXTE_CHARGEMENT_ECRAN}
      </div>
    );
  }
  return Object.assign(Chargeable, { precharger, estCharge: () => charge !== null });
}
