// The team server as the principal's host runs it: its status and the six
// host commands that start, stop, publish to, pull from and revoke on it (or
// what happens without a host). Small and read at start; the coordinator that
// publishes and applies what phones sent (principal.ts) is loaded when first used.

import type { PontHote } from "../platform/host";
import { estObjet } from "../outils/json";

export const PORT_EQUIPE = 47820;
export const PERIODE_TIRAGE_MS = 2000;
export const APP_NOM = "KORVEL Lustrado";
export const APP_VERSION = "1.0.1";
export const CLE_MUTATIONS_ECARTEES = "mutations_ecartees";
/** The highest rank of the changes kept in the inbox: the acknowledgement of the next pull. */
export const CLE_RANG_RECU = "rang_mutations_recues";
/** First wait before a change the store refused is tried again; it doubles up to the ceiling. */
export const REPRISE_INITIALE_MS = 2000;
export const REPRISE_MAX_MS = 300000;
export const AUTEUR_PAR_DEFAUT = "collab_wifi";

/** The wait after the n-th refusal of a change (n from 1). */
export const delaiReprise = (tentatives: number) =>
  Math.min(REPRISE_MAX_MS, REPRISE_INITIALE_MS * 2 ** Math.max(0, tentatives - 1));

// ---------------------------------------------------------------- status

export interface SessionWifi {
  token: string;
  nom_complet: string;
  identifiant: string;
  role: string;
  device_label: string;
  derniere_activite_ms: number;
}

export interface StatutServeur {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: SessionWifi[];
  revision: number;
}

export const statutParDefaut = (): StatutServeur => ({
  actif: false,
  ip: "127.0.0.1",
  port: PORT_EQUIPE,
  url_base: "",
  sessions: [],
  revision: 0,
});

/** A host result: JSON text parsed, an object taken as it is. */
function objetDe(resultat: unknown): Record<string, unknown> {
  const v = typeof resultat === "string" ? JSON.parse(resultat) : resultat;
  if (!estObjet(v)) throw new Error("Réponse du serveur d'équipe illisible.");
  return v;
}

export const texte = (x: unknown, defaut = "") => (typeof x === "string" ? x : defaut);
const nombre = (x: unknown, defaut: number) =>
  typeof x === "number" && Number.isFinite(x) ? x : defaut;

export function lireSessions(x: unknown): SessionWifi[] {
  return Array.isArray(x)
    ? x.filter(estObjet).map((s) => ({
        token: texte(s.token),
        nom_complet: texte(s.nom_complet),
        identifiant: texte(s.identifiant),
        role: texte(s.role),
        device_label: texte(s.device_label),
        derniere_activite_ms: nombre(s.derniere_activite_ms, 0),
      }))
    : [];
}

export function lireStatut(resultat: unknown): StatutServeur {
  const o = objetDe(resultat);
  const d = statutParDefaut();
  return {
    actif: o.actif === true,
    ip: texte(o.ip, d.ip),
    port: nombre(o.port, d.port),
    url_base: texte(o.url_base),
    sessions: lireSessions(o.sessions),
    revision: nombre(o.revision, 0),
  };
}

export interface ResultatTirage {
  mutations: unknown[];
  comptes_maj: unknown[] | null;
  invitations_maj: unknown[] | null;
  sessions?: SessionWifi[];
  revision?: number;
}

export function lireTirage(resultat: unknown): ResultatTirage {
  const o = objetDe(resultat);
  return {
    mutations: Array.isArray(o.mutations) ? o.mutations : [],
    comptes_maj: Array.isArray(o.comptes_maj) ? o.comptes_maj : null,
    invitations_maj: Array.isArray(o.invitations_maj) ? o.invitations_maj : null,
    sessions: Array.isArray(o.sessions) ? lireSessions(o.sessions) : undefined,
    revision: typeof o.revision === "number" ? o.revision : undefined,
  };
}

/** Base address of invitation links: the server's while it runs and knows one, else the page's. */
export const adresseDeBase = (statut: StatutServeur, origine: string) =>
  statut.actif && statut.url_base ? statut.url_base : origine;

// ---------------------------------------------------------------- server operations

export interface OperationsServeur {
  /** False without a desktop host: no team server can run. */
  readonly natif: boolean;
  demarrer(snapshotJson: string): Promise<StatutServeur>;
  arreter(): Promise<void>;
  etat(): Promise<StatutServeur>;
  publier(snapshotJson: string): Promise<{ ok: boolean; revision: number }>;
  /** Publishes only what changed since the last publication (absent: every publication is whole). */
  publierChanges?(changementsJson: string): Promise<{ ok: boolean; revision: number }>;
  /**
   * Takes the changes phones sent. `acquitte` is the highest rank this device
   * has kept: what the previous pull handed out above it comes again.
   */
  tirer(acquitte?: number): Promise<ResultatTirage>;
  revoquer(token: string): Promise<void>;
}

/** The six host commands of the team server, or what happens without a host. */
export function operationsHote(pont: PontHote, origine: string): OperationsServeur {
  const natif = pont.genre !== "aucun";
  if (!natif) {
    return {
      natif,
      demarrer: async () => ({ ...statutParDefaut(), url_base: origine }),
      arreter: async () => undefined,
      etat: async () => statutParDefaut(),
      publier: async () => ({ ok: false, revision: 0 }),
      tirer: async () => ({ mutations: [], comptes_maj: null, invitations_maj: null, revision: 0 }),
      revoquer: async () => undefined,
    };
  }
  return {
    natif,
    demarrer: async (snapshotJson) =>
      lireStatut(await pont.invoquer("demarrer_serveur_wifi", { port: PORT_EQUIPE, snapshotJson })),
    arreter: async () => void (await pont.invoquer("arreter_serveur_wifi")),
    async etat() {
      try {
        return lireStatut(await pont.invoquer("etat_serveur_wifi"));
      } catch {
        return statutParDefaut();
      }
    },
    async publier(snapshotJson) {
      const o = objetDe(await pont.invoquer("maj_snapshot_wifi", { snapshotJson }));
      return { ok: o.ok === true, revision: nombre(o.revision, 0) };
    },
    async publierChanges(changementsJson) {
      const o = objetDe(await pont.invoquer("publier_changements_wifi", { changementsJson }));
      return { ok: o.ok === true, revision: nombre(o.revision, 0) };
    },
    tirer: async (acquitte) =>
      lireTirage(
        await pont.invoquer("tirer_mutations_wifi", acquitte === undefined ? {} : { acquitte }),
      ),
    revoquer: async (token) => void (await pont.invoquer("revoquer_session_wifi", { token })),
  };
}
