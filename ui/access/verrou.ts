// The session of the principal device: which account opens at start-up, the
// session marker that survives a page reload, and the automatic lock.

import type { Horloge } from "../platform/horloge";
import type { Stockage } from "../platform/stockage";
import { estActif, type Compte } from "./comptes";

export const CLE_SESSION = "korvel-session-uid";

export const LIMITE_INACTIVITE_MS = 15 * 60 * 1000;
export const LIMITE_ARRIERE_PLAN_MS = 15 * 60 * 1000;
export const PERIODE_VERIFICATION_MS = 15 * 1000;

export const RAISON_DEMARRAGE =
  "Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.";
export const RAISON_MANUELLE = "Session verrouillée manuellement.";
export const RAISON_INACTIVITE = "Verrouillage automatique après 15 minutes d'inactivité.";
export const RAISON_ARRIERE_PLAN = "Verrouillage automatique après 15 minutes en arrière-plan.";
export const SOUS_TITRE_VERROU = "Session verrouillée — Déverrouillage local par PIN";

export type EtatDemarrage =
  | { etat: "premier_demarrage" }
  | { etat: "ouvert"; compte: Compte }
  | { etat: "verrouille"; compte: Compte | undefined; raison: string };

/** What the window shows once the accounts are read. */
export function etatDeDemarrage(
  comptes: readonly Compte[],
  marqueur: string | null,
): EtatDemarrage {
  if (comptes.length === 0) return { etat: "premier_demarrage" };
  const ouvert = marqueur ? comptes.find((c) => c.id === marqueur && estActif(c)) : undefined;
  if (ouvert) return { etat: "ouvert", compte: ouvert };
  return { etat: "verrouille", compte: comptes[0], raison: RAISON_DEMARRAGE };
}

export const lireMarqueurSession = (s: Stockage) => s.lire(CLE_SESSION);
export const ecrireMarqueurSession = (s: Stockage, id: string) => s.ecrire(CLE_SESSION, id);
export const effacerMarqueurSession = (s: Stockage) => s.effacer(CLE_SESSION);

/**
 * The inactivity rule. Pointer and key presses call `activite`; a timer calls
 * `verifier` every 15 seconds; the visibility listener calls `masquer` and
 * `montrer`. `verifier` and `montrer` answer the lock reason when the session
 * must lock, else null.
 */
export interface Surveillance {
  activite(): void;
  verifier(): string | null;
  masquer(): void;
  montrer(): string | null;
}

export function creerSurveillance(
  horloge: Horloge,
  limiteInactivite = LIMITE_INACTIVITE_MS,
  limiteArrierePlan = LIMITE_ARRIERE_PLAN_MS,
): Surveillance {
  let derniereActivite = horloge();
  let masqueeDepuis: number | null = null;
  return {
    activite() {
      derniereActivite = horloge();
    },
    verifier() {
      return horloge() - derniereActivite >= limiteInactivite ? RAISON_INACTIVITE : null;
    },
    masquer() {
      masqueeDepuis = horloge();
    },
    montrer() {
      const depuis = masqueeDepuis;
      masqueeDepuis = null;
      if (depuis !== null && horloge() - depuis >= limiteArrierePlan) return RAISON_ARRIERE_PLAN;
      return null;
    },
  };
}
