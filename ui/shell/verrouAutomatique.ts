// The automatic lock of an open session: activity, the page going to the
// background and a periodic check feed the rule of access/verrou.ts. Its
// listeners and timer exist only while a session is open.

import { useEffect, useRef } from "preact/hooks";
import { creerSurveillance, PERIODE_VERIFICATION_MS } from "../access/verrou";
import { horlogeSysteme } from "../platform/horloge";
import { LIMITE_INACTIVITE_SECONDAIRE_MS } from "../team/sessionEquipe";

/**
 * While `ouvert`, calls `verrouiller` with the reason once the rule asks for a
 * lock; a secondary device uses its own, shorter limits. `cle` restarts the
 * watch (another account).
 */
export function useVerrouAutomatique(
  ouvert: boolean,
  secondaire: boolean,
  cle: unknown,
  verrouiller: (raison: string) => void,
): void {
  const dernier = useRef(verrouiller);
  dernier.current = verrouiller;
  useEffect(() => {
    if (!ouvert) return;
    const s = secondaire
      ? creerSurveillance(
          horlogeSysteme,
          LIMITE_INACTIVITE_SECONDAIRE_MS,
          LIMITE_INACTIVITE_SECONDAIRE_MS,
        )
      : creerSurveillance(horlogeSysteme);
    const activite = () => s.activite();
    const visibilite = () => {
      if (document.visibilityState === "hidden") s.masquer();
      else {
        const r = s.montrer();
        if (r) dernier.current(r);
      }
    };
    const minuterie = window.setInterval(() => {
      const r = s.verifier();
      if (r) dernier.current(r);
    }, PERIODE_VERIFICATION_MS);
    window.addEventListener("pointerdown", activite, true);
    window.addEventListener("keydown", activite, true);
    document.addEventListener("visibilitychange", visibilite);
    return () => {
      window.clearInterval(minuterie);
      window.removeEventListener("pointerdown", activite, true);
      window.removeEventListener("keydown", activite, true);
      document.removeEventListener("visibilitychange", visibilite);
    };
  }, [ouvert, cle, secondaire]);
}
