// A conflict: one record changed on two devices from the same version. It waits
// in the root's queue until the user picks the version to keep; nothing is
// settled silently.

import type { DefinitionModule, Valeurs } from "../modele/modele";
import { enIso, type Horloge } from "../platform/horloge";
import type { Magasin } from "../store/magasin";

/**
 * `paquet`: met while importing a sync package; `wifi`: a change refused with
 * 409 by the team server; `saisie`: a form saved over a record that changed
 * since it was opened (a phone's change applied meanwhile); `recu`: on the
 * principal, a phone's change made over a version older than the one the
 * owner saved since (it is kept aside, never applied over the owner's save).
 */
export type SourceConflit = "paquet" | "wifi" | "saisie" | "recu";

/**
 * The principal's received conflicts not settled yet (meta key): they outlive
 * "Reporter" and a reload, and leave only when the user picks a version.
 */
export const CLE_CONFLITS_RECUS = "conflits_recus";

/** The same record of the same table. */
export const memeFiche = (a: Pick<Conflit, "table" | "id">, b: Pick<Conflit, "table" | "id">) =>
  a.table === b.table && a.id === b.id;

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

/**
 * The queue lives in the root; new conflicts go to its end, the modal shows the
 * first. A received conflict on a record already waiting replaces it in place
 * (a later change of the phone joined it).
 */
export function ajouterConflits(file: Conflit[], nouveaux: readonly Conflit[]): Conflit[] {
  if (nouveaux.length === 0) return file;
  let suite = file;
  for (const n of nouveaux) {
    const i =
      n.source === "recu" ? suite.findIndex((c) => c.source === "recu" && memeFiche(c, n)) : -1;
    suite = i < 0 ? [...suite, n] : suite.map((c, j) => (j === i ? n : c));
  }
  return suite;
}

// ---------------------------------------------------------------- display

/** Never shown in the comparison: identity, versioning and flags of a record. */
export const CHAMPS_TECHNIQUES: ReadonlySet<string> = new Set([
  "id",
  "op_uuid",
  "cree_le",
  "modifie_le",
  "version_enregistrement",
  "est_exemple",
  "est_formation",
]);

/** "Conflit de synchronisation (3 restants)": the word takes an s when more than one waits. */
export const titreConflits = (restants: number) =>
  `Conflit de synchronisation (${restants} restant${restants > 1 ? "s" : ""})`;

export const BADGE_SOURCE: Record<SourceConflit, string> = {
  wifi: "Conflit Wi-Fi (HTTP 409)",
  paquet: "Conflit paquet local (.json)",
  saisie: "Fiche modifiée pendant votre saisie",
  recu: "Modification reçue d'un appareil secondaire",
};

/** A record's version as the comparison shows it: 1 when absent or unreadable. */
export function versionDe(enregistrement: Valeurs): number {
  const v = enregistrement.version_enregistrement;
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? Math.trunc(n) : 1;
}

/** A value as text for the comparison: "—" when absent or null. */
export function texteComparaison(valeur: unknown): string {
  if (valeur === undefined || valeur === null) return "—";
  if (typeof valeur === "object") return JSON.stringify(valeur);
  return String(valeur);
}

export interface LigneComparaison {
  cle: string;
  libelle: string;
  local: string;
  distant: string;
  differe: boolean;
}

/**
 * One row per field present on either side: the local record's fields first in
 * their order, then the other record's remaining ones; technical fields left out.
 */
export function lignesComparaison(
  conflit: Pick<Conflit, "local" | "distant">,
  module?: DefinitionModule,
): LigneComparaison[] {
  const cles = [...new Set([...Object.keys(conflit.local), ...Object.keys(conflit.distant)])];
  return cles
    .filter((cle) => !CHAMPS_TECHNIQUES.has(cle))
    .map((cle) => {
      const local = texteComparaison(conflit.local[cle]);
      const distant = texteComparaison(conflit.distant[cle]);
      const libelle = module?.champs.find((c) => c.cle === cle)?.libelle ?? cle;
      return { cle, libelle, local, distant, differe: local !== distant };
    });
}

/** "Module : Contrats · Fiche 1234567890ab": the table name when no module has that table. */
export function ligneModule(conflit: Pick<Conflit, "table" | "id">, module?: DefinitionModule) {
  return `Module : ${module?.nom ?? conflit.table} · Fiche ${conflit.id.slice(0, 12)}`;
}

// ---------------------------------------------------------------- local resolution

export interface OutilsResolution {
  horloge: Horloge;
  uuid: () => string;
}

const CHOIX_AFFICHE: Record<ChoixConflit, string> = {
  local: "version locale conservée",
  distant: "version distante appliquée",
};

export const messageConflitResolu = (id: string, choix: ChoixConflit) =>
  `Conflit résolu sur ${id.slice(0, 10)} (${CHOIX_AFFICHE[choix]}).`;

/**
 * Settles a conflict on this device: the chosen side, with a version above both
 * and a fresh operation id, is written into its table together with its audit
 * entry (and, for a received conflict, leaves the kept list), in one
 * transaction. Returns the message for the team bar.
 */
export async function resoudreLocalement(
  magasin: Magasin,
  conflit: Conflit,
  choix: ChoixConflit,
  utilisateur: string,
  outils: OutilsResolution,
): Promise<string> {
  const version = Math.max(versionDe(conflit.local), versionDe(conflit.distant)) + 1;
  const choisi = choix === "local" ? conflit.local : conflit.distant;
  const ecrit: Valeurs = {
    ...choisi,
    id: conflit.id,
    version_enregistrement: version,
    op_uuid: outils.uuid(),
    modifie_le: enIso(outils.horloge()),
  };
  const recu = conflit.source === "recu";
  await magasin.ecrireAvecJournal(
    [conflit.table, ...(recu ? ["meta"] : [])],
    async (tx, journaliser) => {
      await tx.objectStore(conflit.table).put(ecrit);
      if (recu) {
        const meta = tx.objectStore("meta");
        const gardes = ((await meta.get(CLE_CONFLITS_RECUS)) as { valeur?: unknown } | undefined)
          ?.valeur;
        if (Array.isArray(gardes))
          await meta.put({
            cle: CLE_CONFLITS_RECUS,
            valeur: (gardes as Conflit[]).filter((c) => !memeFiche(c, conflit)),
          });
      }
      await journaliser(
        utilisateur || "proprietaire",
        choix === "local" ? "CONFLIT_RESOLU_LOCAL" : "CONFLIT_RESOLU_DISTANT",
        `${conflit.table}:${conflit.id}`,
        `version=${version}`,
      );
    },
  );
  return messageConflitResolu(conflit.id, choix);
}

export interface DemandeResolution {
  conflit: Conflit;
  choix: ChoixConflit;
  magasin: Magasin;
  utilisateur: string;
  outils: OutilsResolution;
  /** Present on a secondary device with an open Wi-Fi session. */
  resolveurWifi?: ResolveurWifi | null;
}

/**
 * Where a resolution goes: a `wifi` conflict on a secondary device with a session
 * is settled with the team server; everything else on this device. Returns the
 * message for the team bar (none when the team server settled it).
 */
export async function resoudreConflit(d: DemandeResolution): Promise<string | null> {
  if (d.conflit.source === "wifi" && d.resolveurWifi) {
    await d.resolveurWifi.resoudre(d.conflit, d.choix);
    return null;
  }
  return resoudreLocalement(d.magasin, d.conflit, d.choix, d.utilisateur, d.outils);
}
