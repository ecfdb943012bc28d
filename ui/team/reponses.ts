// What the team server answered to one call of the secondary client, and
// whether an answer to a change is the principal's decision on it.
//
// The principal decides on a change with a JSON object: accepted (`ok`),
// refused (400, 403, 413 with its `erreur`), a version conflict (409) or the
// end of the session (401). Anything else was not a decision: the change may
// never have been applied (a 5xx, a 429 asking to come back later, a page
// that is not the server's JSON, such as a proxy's error page), so the change
// stays queued and is sent again; the server applies an `op_uuid` once, so a
// change that was applied but whose answer was lost is not applied twice.

import { estObjet } from "../outils/json";

export const MESSAGE_ENVOI_DIFFERE =
  "L'appareil maître n'a pas pu enregistrer l'opération : elle est gardée sur cet appareil et sera renvoyée automatiquement.";
export const MESSAGE_FILE_RETENUE =
  "L'appareil maître n'a pas enregistré les opérations en attente : elles restent sur cet appareil et seront renvoyées automatiquement.";
export const MESSAGE_FILE_BLOQUEE =
  "L'appareil maître n'arrive pas à enregistrer une opération malgré plusieurs envois : elle reste sur cet appareil avec les suivantes et sera renvoyée automatiquement. Prévenez le Propriétaire de l'appareil maître.";

export const MESSAGE_LECTURE_RETENUE =
  "L'appareil maître n'a pas pu fournir les données à jour : elles seront relues automatiquement.";

/** The longest wait a `Retry-After` may ask for before a change is sent again. */
export const ATTENTE_MAX_REESSAI_MS = 60_000;
/** Failures in a row of one change after which the banner asks the user to warn the owner. */
export const ECHECS_AVANT_ALERTE = 3;

export type Issue =
  | { genre: "reseau" }
  | {
      genre: "reponse";
      statut: number;
      /** The body when it is a JSON object, else an empty object. */
      corps: Record<string, unknown>;
      /** Whether the body was a JSON object at all. */
      json: boolean;
      /** The answer's ETag, when it has one. */
      etiquette: string | null;
      /** The answer's `Retry-After`, as sent. */
      reessai: string | null;
    };

/** Reads an answer: its status, its body when it is a JSON object, and the two headers the client uses. */
export async function lireReponse(reponse: Response): Promise<Issue> {
  let lu: unknown = null;
  try {
    lu = await reponse.json();
  } catch {
    lu = null;
  }
  return {
    genre: "reponse",
    statut: reponse.status,
    corps: estObjet(lu) ? lu : {},
    json: estObjet(lu),
    etiquette: reponse.headers?.get("etag") ?? null,
    reessai: reponse.headers?.get("retry-after") ?? null,
  };
}

/** Whether an answer to a change leaves it undecided: the change must stay queued. */
export function nonTranchee(r: Extract<Issue, { genre: "reponse" }>): boolean {
  return r.statut >= 500 || r.statut === 429 || r.statut === 408 || !r.json;
}

/**
 * How long to wait before sending again, from a `Retry-After` (seconds, or
 * an HTTP date), at most ATTENTE_MAX_REESSAI_MS; 0 when absent or unreadable.
 */
export function attenteReessai(entete: string | null, maintenant: number): number {
  const texte = entete?.trim() ?? "";
  if (texte === "") return 0;
  const ms = /^\d+$/.test(texte) ? Number(texte) * 1000 : Date.parse(texte) - maintenant;
  if (!Number.isFinite(ms) || ms <= 0) return 0;
  return Math.min(ms, ATTENTE_MAX_REESSAI_MS);
}
