// A conflict: one record changed on two devices from the same version. It waits
// in the root's queue until the user picks the version to keep; nothing is
// settled silently.

import type { DefinitionModule, Valeurs } from "../modele/modele";
import { enIso, type Horloge } from "../platform/horloge";
import { dansTransaction } from "../store/base";
import { CLE_MARQUEURS, type EcritureJointe, type Magasin } from "../store/magasin";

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

export type ChoixConflit = "local" | "distant";

export interface Conflit {
  /** The module table. */
  table: string;
  /** The record's `id`. */
  id: string;
  local: Valeurs;
  distant: Valeurs;
  source: SourceConflit;
  /**
   * The side that is a deletion, when one is: its record then only names the
   * id and the version the deletion was decided on.
   */
  supprime?: ChoixConflit;
}

/** The side of a conflict that stood for this device's stored record when it was found. */
export function coteStocke(conflit: Pick<Conflit, "source">): ChoixConflit | null {
  if (conflit.source === "saisie") return "distant";
  if (conflit.source === "recu" || conflit.source === "paquet") return "local";
  return null;
}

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

/** A deleted side's cells in the comparison. */
export const TEXTE_SUPPRIMEE = "(fiche supprimée)";

/** The heading of one side's column: its version, or that it is a deletion. */
export function enteteCote(conflit: Conflit, cote: ChoixConflit): string {
  const nom = cote === "local" ? "Ma version locale" : "Version distante / Maître";
  return conflit.supprime === cote
    ? `${nom} (suppression)`
    : `${nom} (v${versionDe(conflit[cote])})`;
}

/** The two buttons: a deletion side is chosen by deleting the record. */
export function libellesChoix(conflit: Pick<Conflit, "supprime">): Record<ChoixConflit, string> {
  return {
    local: conflit.supprime === "local" ? "Confirmer ma suppression" : "Garder ma version locale",
    distant: conflit.supprime === "distant" ? "Supprimer la fiche" : "Prendre la version distante",
  };
}

/** The sentence above the comparison. */
export const texteConflit = (conflit: Pick<Conflit, "supprime">) =>
  conflit.supprime
    ? "Cette fiche a été supprimée sur un appareil et modifiée sur l'autre. Comparez et choisissez : la garder ou la supprimer ; rien n'est supprimé ni écrasé sans votre choix."
    : "Cette fiche a été modifiée en parallèle sur deux appareils. Comparez les champs ci-dessous et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement.";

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
  conflit: Pick<Conflit, "local" | "distant" | "supprime">,
  module?: DefinitionModule,
): LigneComparaison[] {
  const cles = [...new Set([...Object.keys(conflit.local), ...Object.keys(conflit.distant)])];
  const cellule = (cote: ChoixConflit, cle: string) =>
    conflit.supprime === cote ? TEXTE_SUPPRIMEE : texteComparaison(conflit[cote][cle]);
  return cles
    .filter((cle) => !CHAMPS_TECHNIQUES.has(cle))
    .map((cle) => {
      const local = cellule("local", cle);
      const distant = cellule("distant", cle);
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

/** The same stored record: same operation and version, or absent on both sides. */
function memeEtat(stocke: Valeurs | undefined, conflit: Conflit, cote: ChoixConflit): boolean {
  if (conflit.supprime === cote) return stocke === undefined;
  const vu = conflit[cote];
  return (
    stocke !== undefined &&
    String(stocke.op_uuid ?? "") === String(vu.op_uuid ?? "") &&
    versionDe(stocke) === versionDe(vu)
  );
}

/** The conflict with its stored side as the record stands now. */
function conflitActuel(conflit: Conflit, cote: ChoixConflit, stocke: Valeurs | undefined): Conflit {
  const { supprime: _supprime, ...reste } = conflit;
  const autre: ChoixConflit = cote === "local" ? "distant" : "local";
  const suite: Conflit = {
    ...reste,
    [cote]: stocke ?? { id: conflit.id, version_enregistrement: versionDe(conflit[cote]) },
  };
  if (!stocke) suite.supprime = cote;
  else if (conflit.supprime === autre) suite.supprime = autre;
  return suite;
}

export const MESSAGE_CONFLIT_DEPASSE =
  "Cette fiche a changé depuis l'apparition du conflit : comparez la version actuelle et choisissez à nouveau.";

/**
 * The record was saved (or deleted) on this device after the conflict was
 * found: nothing was written, and `conflit` shows it as it stands now.
 */
export class ConflitDepasse extends Error {
  constructor(readonly conflit: Conflit) {
    super(MESSAGE_CONFLIT_DEPASSE);
  }
}

/** A record written back after its deletion here is no longer deleted. */
async function oublierMarqueur(tx: Parameters<EcritureJointe["ecrire"]>[0], c: Conflit) {
  const meta = tx.objectStore("meta");
  const v = ((await meta.get(CLE_MARQUEURS)) as { valeur?: unknown } | undefined)?.valeur;
  if (!Array.isArray(v)) return;
  const reste = (v as { table?: unknown; id?: unknown }[]).filter(
    (m) => !(m.table === c.table && m.id === c.id),
  );
  if (reste.length !== v.length) await meta.put({ cle: CLE_MARQUEURS, valeur: reste });
}

/** Takes a received conflict out of the kept list, or puts its refreshed form in place. */
async function majConflitsRecus(
  tx: Parameters<EcritureJointe["ecrire"]>[0],
  conflit: Conflit,
  remplacant: Conflit | null,
) {
  const meta = tx.objectStore("meta");
  const gardes = ((await meta.get(CLE_CONFLITS_RECUS)) as { valeur?: unknown } | undefined)?.valeur;
  if (!Array.isArray(gardes)) return;
  const suite = (gardes as Conflit[]).flatMap((c) =>
    memeFiche(c, conflit) ? (remplacant ? [remplacant] : []) : [c],
  );
  await meta.put({ cle: CLE_CONFLITS_RECUS, valeur: suite });
}

/**
 * Settles a conflict on this device, in one transaction with its audit entry
 * (and, for a received conflict, its leaving the kept list): the chosen side
 * with a version above both and a fresh operation id, or, when the chosen
 * side is a deletion, the record deleted with its marker. The record must
 * still be as the conflict showed it: saved or deleted since, nothing is
 * written and `ConflitDepasse` carries the conflict as it now stands (also
 * kept in place of the old one). Returns the message for the team bar.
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
  const recu = conflit.source === "recu";
  const cote = coteStocke(conflit);
  const jointe: EcritureJointe = {
    tables: ["meta"],
    async ecrire(tx, journaliser) {
      const stocke = (await tx.objectStore(conflit.table).get(conflit.id)) as Valeurs | undefined;
      if (cote && !memeEtat(stocke, conflit, cote))
        throw new ConflitDepasse(conflitActuel(conflit, cote, stocke));
      if (recu) await majConflitsRecus(tx, conflit, null);
      await journaliser(
        utilisateur || "proprietaire",
        choix === "local" ? "CONFLIT_RESOLU_LOCAL" : "CONFLIT_RESOLU_DISTANT",
        `${conflit.table}:${conflit.id}`,
        conflit.supprime === choix ? "suppression" : `version=${version}`,
      );
    },
  };
  try {
    if (conflit.supprime === choix)
      await magasin.supprimer(conflit.table, [conflit.id], utilisateur || "proprietaire", jointe);
    else {
      const ecrit: Valeurs = {
        ...choisi,
        id: conflit.id,
        version_enregistrement: version,
        op_uuid: outils.uuid(),
        modifie_le: enIso(outils.horloge()),
      };
      await magasin.ecrireAvecJournal(
        [conflit.table, ...jointe.tables],
        async (tx, journaliser) => {
          await jointe.ecrire(tx, journaliser);
          await tx.objectStore(conflit.table).put(ecrit);
          await oublierMarqueur(tx, conflit);
        },
      );
    }
  } catch (e) {
    if (e instanceof ConflitDepasse && recu)
      await dansTransaction(magasin.base, ["meta"], (tx) =>
        majConflitsRecus(tx, conflit, e.conflit),
      );
    throw e;
  }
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
