// The team session as a secondary device knows it: how often it reads, how
// long it may stay idle, the French messages it shows, the account the
// principal answers with, and the label a device gives itself.

export const PERIODE_SYNCHRONISATION_MS = 4000;
export const LIMITE_INACTIVITE_SECONDAIRE_MS = 5 * 60 * 1000;

export const MESSAGE_SESSION_EXPIREE = "Session expirée ou révoquée par le Propriétaire.";
export const MESSAGE_SESSION_REVOQUEE = "Session révoquée ou expirée.";
export const MESSAGE_RESEAU_INACCESSIBLE = "Réseau Wi-Fi temporairement inaccessible.";
export const MESSAGE_SANS_SESSION = "Session Wi-Fi non active.";
export const MESSAGE_REFUS_ROLE = "Action refusée pour votre rôle.";
export const MESSAGE_CONFLIT_409 =
  "Conflit de version détecté (HTTP 409) : choisissez la version à conserver.";
export const MESSAGE_CONFLIT_SIMPLE = "Conflit de version.";
export const MESSAGE_HORS_LIGNE_ENVOI =
  "Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.";
export const MESSAGE_REFUS_MAITRE_ACTION = "Action refusée par l'appareil maître.";
export const MESSAGE_DECONNECTE = "Vous avez été déconnecté de l'équipe.";
export const MESSAGE_INACTIVITE = "Session Wi-Fi expirée après 5 minutes d'inactivité.";
export const MESSAGE_ARRIERE_PLAN = "Session Wi-Fi fermée après 5 minutes d'inactivité.";
export const MESSAGE_FILE_NON_CONSERVEE =
  "Le navigateur refuse d'enregistrer : les opérations en attente ne sont gardées que tant que cette page reste ouverte.";

/** How the team server is reached: the browser's `fetch`, or a scripted server. */
export type Recuperer = (url: string, init?: RequestInit) => Promise<Response>;

/** The account the principal answers with (no salt, no hashes). */
export interface CompteEquipe {
  id?: string;
  identifiant: string;
  nom_complet?: string;
  role?: string;
  [cle: string]: unknown;
}

/** The label a device gives itself, from its browser's user-agent text. */
export function libelleAppareil(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("android")) return "Téléphone / Tablette Android";
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ios")) return "iPhone / iPad";
  if (ua.includes("windows")) return "Ordinateur Windows";
  if (ua.includes("mac")) return "Ordinateur Mac";
  return "Navigateur collaborateur";
}
