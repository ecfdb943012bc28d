// A conflict: one record changed on two devices from the same version. It waits
// in the root's queue until the user picks the version to keep; nothing is
// settled silently.

import type { Valeurs } from "../modele/modele";

/** `paquet`: met while importing a sync package; `wifi`: a change refused with 409 by the team server. */
export type SourceConflit = "paquet" | "wifi";

export interface Conflit {
  /** The module table. */
  table: string;
  /** The record's `id`. */
  id: string;
  local: Valeurs;
  distant: Valeurs;
  source: SourceConflit;
}

export type ChoixConflit = "local" | "distant";

/**
 * How a `wifi` conflict is settled on a secondary device with an open session:
 * keeping the local version re-sends it as a forced change, taking the other
 * one drops the queued local change. Supplied by the secondary client.
 */
export interface ResolveurWifi {
  resoudre(conflit: Conflit, choix: ChoixConflit): Promise<void>;
}

/** The queue lives in the root; new conflicts go to its end, the modal shows the first. */
export const ajouterConflits = (file: readonly Conflit[], nouveaux: readonly Conflit[]) =>
  nouveaux.length === 0 ? file : [...file, ...nouveaux];
