// The client of a secondary device: a phone or a computer on the office Wi-Fi
// that opened the principal's team server in its browser. It signs in against
// the principal, keeps a copy of the published data with its own pending
// changes laid over it, sends every change, queues what the network did not
// carry and replays it, and hands version conflicts to the conflict queue.
//
// Nothing lost: a change is written to the stored queue before it is sent, and
// leaves it only once the principal answered for it, by its `op_uuid`. One
// replay runs at a time; a change made while it runs joins the queue and is
// sent by the same replay, after the older ones.

import type { Horloge } from "../platform/horloge";
import { enIso } from "../platform/horloge";
import type { Stockage } from "../platform/stockage";
import type { Valeurs } from "../modele/modele";
import type { Changement, ResultatEnvoi } from "../espace/chemin";
import type { ChoixConflit, Conflit } from "../sync/conflits";
import { cheminInstantane, CopiePubliee, pointDeEtiquette, type Tables } from "./copiePubliee";

export const CLE_JETON = "korvel-wifi-secondary-token";
export const CLE_FILE = "korvel-wifi-offline-queue";
export const PERIODE_SYNCHRONISATION_MS = 4000;
export const LIMITE_INACTIVITE_SECONDAIRE_MS = 5 * 60 * 1000;
export const CHEMIN_REJOINDRE = "/rejoindre-equipe";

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

/** A change as it waits in the offline queue and travels to `/api/wifi/mutate`. */
export interface Mutation {
  op_uuid: string;
  type: "upsert" | "delete";
  table: string;
  record?: Valeurs;
  id?: string;
  base_version?: number;
  cree_le: string;
  /** Only for a local version kept after a conflict, queued while offline. */
  force?: true;
}

/** The account the principal answers with (no salt, no hashes). */
export interface CompteEquipe {
  id?: string;
  identifiant: string;
  nom_complet?: string;
  role?: string;
  [cle: string]: unknown;
}

export type { Tables };

/** The label a device gives itself, from its browser's user-agent text. */
export function libelleAppareil(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("android")) return "Téléphone / Tablette Android";
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ios")) return "iPhone / iPad";
  if (ua.includes("windows")) return "Ordinateur Windows";
  if (ua.includes("mac")) return "Ordinateur Mac";
  return "Navigateur collaborateur";
}

// ------------------------------------------------------------------ queue

const estObjet = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function estMutation(v: unknown): v is Mutation {
  return (
    estObjet(v) &&
    typeof v.op_uuid === "string" &&
    (v.type === "upsert" || v.type === "delete") &&
    typeof v.table === "string"
  );
}

/** The stored queue; missing or unreadable contents read as an empty list. */
export function lireFile(stockage: Stockage): Mutation[] {
  const texte = stockage.lire(CLE_FILE);
  if (!texte) return [];
  try {
    const v: unknown = JSON.parse(texte);
    return Array.isArray(v) ? v.filter(estMutation) : [];
  } catch {
    return [];
  }
}

function ecrireFile(stockage: Stockage, file: readonly Mutation[]) {
  stockage.ecrire(CLE_FILE, JSON.stringify(file));
}

/** Lays queued changes over the published tables, in queue order. */
export function appliquerFile(tables: Tables, file: readonly Mutation[]): Tables {
  const resultat: Tables = {};
  for (const [nom, lignes] of Object.entries(tables)) resultat[nom] = [...lignes];
  for (const m of file) {
    const lignes = (resultat[m.table] ??= []);
    if (m.type === "upsert" && m.record) {
      const id = m.record.id;
      const i = lignes.findIndex((l) => l.id === id);
      if (i >= 0) lignes[i] = m.record;
      else lignes.unshift(m.record);
    } else if (m.type === "delete") {
      resultat[m.table] = lignes.filter((l) => l.id !== m.id);
    }
  }
  return resultat;
}

// ------------------------------------------------------------------ start-up

export interface InfoPrincipal {
  app_nom?: string;
  app_version?: string;
  structure_nom?: string;
  revision?: number;
}

export interface EntreeDemarrage {
  /** The page address. */
  adresse: string;
  /** Whether the entry document carries the `korvel-wifi-host` marker. */
  marqueur: boolean;
  /** Whether the page runs inside the desktop application. */
  natif: boolean;
}

export type Recuperer = (url: string, init?: RequestInit) => Promise<Response>;

export interface DecisionDemarrage {
  secondaire: boolean;
  /** The first six digits of the `invite` parameter, when there is one. */
  invite: string;
  info: InfoPrincipal | null;
}

/** Whether this page runs as a secondary device, asking the team server when in doubt. */
export async function deciderDemarrage(
  entree: EntreeDemarrage,
  recuperer: Recuperer,
): Promise<DecisionDemarrage> {
  const url = new URL(entree.adresse);
  const inviteBrut = (url.searchParams.get("invite") ?? "").trim();
  const invite = inviteBrut.replace(/\D/g, "").slice(0, 6);
  const cheminRejoindre = url.pathname.includes(CHEMIN_REJOINDRE);
  const indice = cheminRejoindre || inviteBrut !== "";
  const base: DecisionDemarrage = { secondaire: false, invite, info: null };
  if (entree.natif && !indice) return base;
  if (!entree.marqueur && !indice) return base;
  let reponse: Response;
  try {
    reponse = await recuperer(new URL("/api/wifi/info", url).toString(), { cache: "no-store" });
  } catch {
    return { ...base, secondaire: indice };
  }
  if (!reponse.ok) return { ...base, secondaire: indice };
  if (!(reponse.headers.get("content-type") ?? "").includes("json")) return base;
  let corps: unknown;
  try {
    corps = await reponse.json();
  } catch {
    return { ...base, secondaire: indice };
  }
  if (estObjet(corps) && corps.mode_principal === true) {
    const info: InfoPrincipal = {};
    if (typeof corps.app_nom === "string") info.app_nom = corps.app_nom;
    if (typeof corps.app_version === "string") info.app_version = corps.app_version;
    if (typeof corps.structure_nom === "string") info.structure_nom = corps.structure_nom;
    if (typeof corps.revision === "number") info.revision = corps.revision;
    return { secondaire: true, invite, info };
  }
  return { ...base, secondaire: indice };
}

// ------------------------------------------------------------------ client

/** What the client shows: the root mirrors it in its state. */
export interface EtatSecondaire {
  compte: CompteEquipe | null;
  structure: Valeurs | null;
  /** The published tables with the queued changes laid over them; null before the first copy. */
  tables: Tables | null;
  enLigne: boolean;
  enAttente: number;
}

export interface ReponseRejoindre {
  ok: boolean;
  identifiant?: string;
  nom_complet?: string;
  sel_hex?: string;
  a_mot_de_passe?: boolean;
  premier_acces?: boolean;
  erreur?: string;
  /** The principal did not answer. */
  reseau?: boolean;
}

export type ReponseSel = Omit<ReponseRejoindre, "identifiant" | "nom_complet">;

export interface ReponseConnexion {
  ok: boolean;
  token?: string;
  compte?: CompteEquipe;
  structure?: Valeurs;
  erreur?: string;
  reseau?: boolean;
}

export interface DemandeConnexion {
  identifiant: string;
  sel: string;
  pin: string;
  motDePasse: string;
  codeInvite: string;
  nouveauPin: string;
  nouveauMotDePasse: string;
  libelleAppareil: string;
}

export interface OptionsClient {
  recuperer: Recuperer;
  /** Origin of the team server, as "http://host:port". */
  origine: string;
  session: Stockage;
  local: Stockage;
  horloge: Horloge;
  uuid: () => string;
  /** Credential hash (PBKDF2, Part of the accounts) and salt maker. */
  hacher: (secret: string, selHex: string) => Promise<string>;
  creerSel: () => string;
  surEtat: (etat: EtatSecondaire) => void;
  surConflits: (conflits: Conflit[]) => void;
  /** The session ended (revoked, expired, signed out): the join screen shows the message. */
  surFinSession: (message: string) => void;
}

type Issue =
  | { genre: "reseau" }
  | {
      genre: "reponse";
      statut: number;
      corps: Record<string, unknown>;
      /** The answer's ETag, when it has one. */
      etiquette: string | null;
    };

const texte = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

export class ClientSecondaire {
  private jeton: string | null;
  private etat: EtatSecondaire;
  /** The published tables and their checkpoint; the queue is laid over them. */
  private readonly copie = new CopiePubliee();
  private derniereFile = "";
  private rejeu: Promise<void> | null = null;
  private relancer = false;
  private rafraichissement: Promise<void> | null = null;
  /** Raised by every accepted change: a snapshot read before it is stale. */
  private generation = 0;
  private readonly attentes = new Map<string, (r: ResultatEnvoi) => void>();

  constructor(private readonly o: OptionsClient) {
    this.jeton = o.session.lire(CLE_JETON);
    this.etat = {
      compte: null,
      structure: null,
      tables: null,
      enLigne: true,
      enAttente: lireFile(o.local).length,
    };
  }

  get connecte() {
    return this.jeton !== null && this.etat.compte !== null;
  }

  get jetonStocke() {
    return this.jeton;
  }

  lireEtat(): EtatSecondaire {
    return this.etat;
  }

  private publier(partiel: Partial<EtatSecondaire>) {
    this.etat = { ...this.etat, ...partiel, enAttente: lireFile(this.o.local).length };
    this.o.surEtat(this.etat);
  }

  private async appeler(
    methode: "GET" | "POST",
    chemin: string,
    corps?: unknown,
    avecJeton = false,
    supplementaires: Record<string, string> = {},
  ): Promise<Issue> {
    const entetes: Record<string, string> = { ...supplementaires };
    if (corps !== undefined) entetes["content-type"] = "application/json";
    if (avecJeton && this.jeton) entetes.authorization = `Bearer ${this.jeton}`;
    let reponse: Response;
    try {
      reponse = await this.o.recuperer(`${this.o.origine}${chemin}`, {
        method: methode,
        headers: entetes,
        body: corps === undefined ? undefined : JSON.stringify(corps),
        cache: "no-store",
      });
    } catch {
      return { genre: "reseau" };
    }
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
      etiquette: reponse.headers?.get("etag") ?? null,
    };
  }

  // -------------------------------------------------------------- joining

  async rejoindre(code: string, libelle: string): Promise<ReponseRejoindre> {
    const r = await this.appeler("POST", "/api/wifi/rejoindre", {
      code: code.trim(),
      device_label: libelle,
    });
    if (r.genre === "reseau") return { ok: false, reseau: true };
    return indicesCompte(r.corps);
  }

  async sel(identifiant: string): Promise<ReponseSel> {
    const id = encodeURIComponent(identifiant.trim().toLowerCase());
    const r = await this.appeler("GET", `/api/wifi/salt?identifiant=${id}`);
    if (r.genre === "reseau") return { ok: false, reseau: true };
    return indicesCompte(r.corps);
  }

  /**
   * Signs in with credential hashes only. `avancement` counts the hashes done
   * out of those needed (two, or four on a first access), for the screen.
   */
  async connecter(
    d: DemandeConnexion,
    avancement?: (faits: number, total: number) => void,
  ): Promise<ReponseConnexion> {
    const premierAcces = /^\d{6}$/.test(d.nouveauPin);
    const nouveauSel = premierAcces ? this.o.creerSel() : "";
    const calculs: Promise<string>[] = [];
    let faits = 0;
    const compter = (p: Promise<string>) => {
      calculs.push(p);
      void p.then(
        () => avancement?.(++faits, total),
        () => undefined,
      );
      return p;
    };
    const avecMotDePasse = d.motDePasse !== "";
    const avecNouveauMdp = premierAcces && d.nouveauMotDePasse.length >= 6;
    const total = 1 + (avecMotDePasse ? 1 : 0) + (premierAcces ? 1 : 0) + (avecNouveauMdp ? 1 : 0);
    avancement?.(0, total);
    // The hashes are independent: they run side by side.
    const pin = compter(this.o.hacher(d.pin, d.sel));
    const mdp = avecMotDePasse ? compter(this.o.hacher(d.motDePasse, d.sel)) : Promise.resolve("");
    const nPin = premierAcces
      ? compter(this.o.hacher(d.nouveauPin, nouveauSel))
      : Promise.resolve("");
    const nMdp = avecNouveauMdp
      ? compter(this.o.hacher(d.nouveauMotDePasse, nouveauSel))
      : Promise.resolve("");
    const [pinHash, mdpHash, nouveauPinHash, nouveauMdpHash] = await Promise.all([
      pin,
      mdp,
      nPin,
      nMdp,
    ]);
    const r = await this.appeler("POST", "/api/wifi/login", {
      identifiant: d.identifiant.trim().toLowerCase(),
      pin_hash_hex: pinHash,
      mot_de_passe_hash_hex: mdpHash,
      code_invite: d.codeInvite,
      nouveau_sel_hex: premierAcces ? nouveauSel : "",
      nouveau_pin_hash_hex: nouveauPinHash,
      nouveau_mdp_hash_hex: nouveauMdpHash,
      device_label: d.libelleAppareil,
    });
    if (r.genre === "reseau") return { ok: false, reseau: true };
    const c = r.corps;
    const reponse: ReponseConnexion = { ok: c.ok === true };
    if (texte(c.token)) reponse.token = c.token as string;
    if (estObjet(c.compte)) reponse.compte = c.compte as CompteEquipe;
    if (estObjet(c.structure)) reponse.structure = c.structure as Valeurs;
    if (texte(c.erreur)) reponse.erreur = c.erreur as string;
    if (reponse.ok && reponse.token) {
      this.jeton = reponse.token;
      this.o.session.ecrire(CLE_JETON, reponse.token);
      if (reponse.compte) {
        this.publier({
          compte: reponse.compte,
          structure: reponse.structure ?? null,
          enLigne: true,
        });
      }
    }
    return reponse;
  }

  /**
   * At start-up with a stored token: signed in at once when the server still
   * accepts it; otherwise the message for the join screen.
   */
  async reprendre(): Promise<{ ok: true } | { ok: false; message: string }> {
    if (!this.jeton) return { ok: false, message: "" };
    const r = await this.appeler("GET", "/api/wifi/snapshot", undefined, true);
    if (r.genre === "reseau") {
      this.oublierJeton();
      return { ok: false, message: MESSAGE_RESEAU_INACCESSIBLE };
    }
    if (r.corps.ok === true && estObjet(r.corps.compte)) {
      this.appliquerInstantane(r.corps, r.etiquette);
      return { ok: true };
    }
    this.oublierJeton();
    const parDefaut = r.statut === 401 || r.statut === 403 ? MESSAGE_SESSION_EXPIREE : "";
    return { ok: false, message: texte(r.corps.erreur) ?? parDefaut };
  }

  // -------------------------------------------------------------- the data copy

  /**
   * Lays a snapshot answer (whole, or what changed since the copy's
   * checkpoint) over the copy. The tables shown are rebuilt only when the
   * answer changed one or the queue moved.
   */
  private appliquerInstantane(corps: Record<string, unknown>, etiquette: string | null) {
    const partiel: Partial<EtatSecondaire> = { enLigne: true };
    if (estObjet(corps.structure)) partiel.structure = corps.structure as Valeurs;
    if (estObjet(corps.compte)) partiel.compte = corps.compte as CompteEquipe;
    const changees = this.copie.appliquer(corps, pointDeEtiquette(etiquette));
    const texteFile = this.o.local.lire(CLE_FILE) ?? "";
    if (changees !== null && (changees.size > 0 || texteFile !== this.derniereFile)) {
      this.derniereFile = texteFile;
      partiel.tables = appliquerFile(this.copie.tables(), lireFile(this.o.local));
    }
    this.publier(partiel);
  }

  private vueLocale() {
    this.derniereFile = this.o.local.lire(CLE_FILE) ?? "";
    if (this.copie.recue)
      this.publier({ tables: appliquerFile(this.copie.tables(), lireFile(this.o.local)) });
    else this.publier({});
  }

  /** Reads the published snapshot; one read at a time. */
  rafraichir(): Promise<void> {
    if (this.rafraichissement) return this.rafraichissement;
    this.rafraichissement = this.lireInstantane().finally(() => {
      this.rafraichissement = null;
    });
    return this.rafraichissement;
  }

  private async lireInstantane(): Promise<void> {
    if (!this.jeton) return;
    const generation = this.generation;
    // The copy's checkpoint: the server answers 304 when it is current, else
    // only what changed since (or everything, when it cannot tell).
    const point = this.copie.point;
    const r = await this.appeler(
      "GET",
      cheminInstantane(point),
      undefined,
      true,
      point ? { "if-none-match": `"${point}"` } : {},
    );
    if (r.genre === "reseau") {
      this.publier({ enLigne: false });
      return;
    }
    if (r.statut === 401 || r.statut === 403) {
      this.finSession(texte(r.corps.erreur) ?? MESSAGE_SESSION_EXPIREE);
      return;
    }
    if (r.statut === 304 && point !== null && point === this.copie.point) {
      // Nothing changed: nothing is redrawn.
      if (!this.etat.enLigne) this.publier({ enLigne: true });
      return;
    }
    if (r.corps.ok !== true) {
      this.publier({ enLigne: false });
      return;
    }
    if (generation !== this.generation || !this.jeton) {
      // A change was accepted while this copy travelled: the next read is fresher.
      this.publier({ enLigne: true });
      return;
    }
    if (r.corps.delta === true && point !== this.copie.point) {
      // Changes since a checkpoint the copy no longer stands at: read again.
      this.publier({ enLigne: true });
      return;
    }
    this.appliquerInstantane(r.corps, r.etiquette);
  }

  // -------------------------------------------------------------- changes

  /** The workspace's entry point for changes. */
  envoyer = async (changement: Changement): Promise<ResultatEnvoi> => {
    if (!this.jeton) return { statut: "refus", message: MESSAGE_SANS_SESSION };
    const m: Mutation = {
      op_uuid:
        changement.type === "upsert"
          ? (texte(changement.record.op_uuid) ?? this.o.uuid())
          : this.o.uuid(),
      type: changement.type,
      table: changement.table,
      cree_le: enIso(this.o.horloge()),
    };
    if (changement.type === "upsert") {
      m.record = changement.record;
      if (changement.base_version !== null) m.base_version = changement.base_version;
    } else {
      m.id = changement.id;
    }
    // Kept before it is sent: a page closed mid-request loses nothing.
    const file = lireFile(this.o.local).filter((x) => x.op_uuid !== m.op_uuid);
    file.push(m);
    ecrireFile(this.o.local, file);
    const resultat = new Promise<ResultatEnvoi>((ok) => this.attentes.set(m.op_uuid, ok));
    this.vueLocale();
    void this.rejouer();
    return resultat;
  };

  /** Sends the queue in order; one replay at a time, later calls join the running one. */
  rejouer(): Promise<void> {
    if (this.rejeu) {
      this.relancer = true;
      return this.rejeu;
    }
    this.rejeu = (async () => {
      for (;;) {
        let interrompu = false;
        do {
          this.relancer = false;
          interrompu = await this.passage();
        } while (!interrompu && (this.relancer || lireFile(this.o.local).length > 0) && this.jeton);
        if (interrompu || !this.jeton) return;
        await this.rafraichir();
        // A change made during the closing refresh is sent by this same replay.
        if (!this.relancer && lireFile(this.o.local).length === 0) return;
      }
    })().finally(() => {
      this.rejeu = null;
      // Asked again between the last check and this point: go round once more.
      if (this.relancer && this.jeton && lireFile(this.o.local).length > 0) void this.rejouer();
    });
    return this.rejeu;
  }

  private retirer(opUuid: string) {
    ecrireFile(
      this.o.local,
      lireFile(this.o.local).filter((m) => m.op_uuid !== opUuid),
    );
  }

  private repondre(opUuid: string, r: ResultatEnvoi) {
    const attente = this.attentes.get(opUuid);
    this.attentes.delete(opUuid);
    attente?.(r);
  }

  /** One pass over the queue as stored now. Answers true when it had to stop. */
  private async passage(): Promise<boolean> {
    const file = lireFile(this.o.local);
    const conflits: Conflit[] = [];
    let interrompu = false;
    for (const m of file) {
      if (!this.jeton) {
        interrompu = true;
        break;
      }
      // Removed meanwhile (a conflict settled): not sent.
      if (!lireFile(this.o.local).some((x) => x.op_uuid === m.op_uuid)) continue;
      const corps = { ...m, force: m.force === true };
      const r = await this.appeler("POST", "/api/wifi/mutate", corps, true);
      if (r.genre === "reseau") {
        this.publier({ enLigne: false });
        this.repondre(m.op_uuid, {
          statut: "offline",
          message: MESSAGE_HORS_LIGNE_ENVOI,
          ...(m.record ? { record: m.record } : {}),
        });
        // Everything still queued is now offline too.
        for (const attente of lireFile(this.o.local)) {
          this.repondre(attente.op_uuid, {
            statut: "offline",
            message: MESSAGE_HORS_LIGNE_ENVOI,
            ...(attente.record ? { record: attente.record } : {}),
          });
        }
        interrompu = true;
        break;
      }
      const c = r.corps;
      if (r.statut === 401) {
        const message = texte(c.erreur) ?? MESSAGE_SESSION_REVOQUEE;
        // A change the user just made is reported refused and not kept;
        // changes queued earlier stay for the next session.
        for (const attente of lireFile(this.o.local)) {
          if (!this.attentes.has(attente.op_uuid)) continue;
          this.retirer(attente.op_uuid);
          this.repondre(attente.op_uuid, { statut: "refus", message });
        }
        this.finSession(message);
        interrompu = true;
        break;
      }
      this.retirer(m.op_uuid);
      if (r.statut === 403) {
        this.repondre(m.op_uuid, {
          statut: "refus",
          message: texte(c.erreur) ?? MESSAGE_REFUS_ROLE,
        });
      } else if (r.statut === 409) {
        if (estObjet(c.current) && m.record) {
          const id = String(m.record.id ?? "");
          // The record's later changes still queued were made over this one and
          // carry its version: sent, they would pass the version check and
          // overwrite the distant change unseen. They wait on the same choice,
          // the latest one standing for the local version.
          const suivantes = lireFile(this.o.local).filter(
            (x) => x.type === "upsert" && x.table === m.table && String(x.record?.id ?? "") === id,
          );
          for (const x of suivantes) this.retirer(x.op_uuid);
          // and the view stops showing them now, so no new change is made over them
          this.vueLocale();
          conflits.push({
            table: m.table,
            id,
            local: suivantes[suivantes.length - 1]?.record ?? m.record,
            distant: c.current as Valeurs,
            source: "wifi",
          });
          for (const x of [m, ...suivantes])
            this.repondre(x.op_uuid, { statut: "conflict", message: MESSAGE_CONFLIT_409 });
        } else {
          this.repondre(m.op_uuid, {
            statut: "refus",
            message: texte(c.erreur) ?? MESSAGE_CONFLIT_SIMPLE,
          });
        }
      } else if (c.ok === true) {
        this.generation++;
        if (!this.etat.enLigne) this.publier({ enLigne: true });
        const record = estObjet(c.record) ? (c.record as Valeurs) : m.record;
        this.repondre(m.op_uuid, { statut: "ok", ...(record ? { record } : {}) });
      } else {
        this.repondre(m.op_uuid, {
          statut: "refus",
          message: texte(c.erreur) ?? MESSAGE_REFUS_MAITRE_ACTION,
        });
      }
    }
    if (conflits.length > 0) this.o.surConflits(conflits);
    this.vueLocale();
    return interrompu;
  }

  /** The 4-second cycle and "Synchroniser": replay when changes wait, else refresh. */
  synchroniser(): Promise<void> {
    if (!this.jeton) return Promise.resolve();
    return lireFile(this.o.local).length > 0 || this.rejeu ? this.rejouer() : this.rafraichir();
  }

  /** Settles a `wifi` conflict with the principal. */
  async resoudre(conflit: Conflit, choix: ChoixConflit): Promise<void> {
    const memeFiche = (m: Mutation) =>
      m.table === conflit.table && (m.record?.id ?? m.id) === conflit.id;
    ecrireFile(
      this.o.local,
      lireFile(this.o.local).filter((m) => !memeFiche(m)),
    );
    if (choix === "local" && this.jeton) {
      const distante = conflit.distant.version_enregistrement;
      const m: Mutation = {
        op_uuid: this.o.uuid(),
        type: "upsert",
        table: conflit.table,
        record: conflit.local,
        cree_le: enIso(this.o.horloge()),
        ...(typeof distante === "number" ? { base_version: distante } : {}),
      };
      const r = await this.appeler("POST", "/api/wifi/mutate", { ...m, force: true }, true);
      // Without network the kept version waits in the queue, still forced.
      if (r.genre === "reseau")
        ecrireFile(this.o.local, [...lireFile(this.o.local), { ...m, force: true }]);
      else if (r.statut === 200) this.generation++;
    }
    this.vueLocale();
    await this.rafraichir();
  }

  // -------------------------------------------------------------- ending

  private oublierJeton() {
    this.jeton = null;
    this.o.session.effacer(CLE_JETON);
  }

  private finSession(message: string) {
    this.oublierJeton();
    this.copie.oublier();
    this.publier({ compte: null, structure: null, tables: null });
    this.o.surFinSession(message);
  }

  /** Signing out: the queue stays for the next session. */
  async deconnecter(message = MESSAGE_DECONNECTE): Promise<void> {
    const jeton = this.jeton;
    this.finSession(message);
    if (!jeton) return;
    try {
      await this.o.recuperer(`${this.o.origine}/api/wifi/logout`, {
        method: "POST",
        headers: { authorization: `Bearer ${jeton}` },
        cache: "no-store",
      });
    } catch {
      // the server forgets the session on its own
    }
  }
}

function indicesCompte(c: Record<string, unknown>): ReponseRejoindre {
  const r: ReponseRejoindre = { ok: c.ok === true };
  if (texte(c.identifiant)) r.identifiant = c.identifiant as string;
  if (typeof c.nom_complet === "string") r.nom_complet = c.nom_complet;
  if (texte(c.sel_hex)) r.sel_hex = c.sel_hex as string;
  if (typeof c.a_mot_de_passe === "boolean") r.a_mot_de_passe = c.a_mot_de_passe;
  if (typeof c.premier_acces === "boolean") r.premier_acces = c.premier_acces;
  if (texte(c.erreur)) r.erreur = c.erreur as string;
  return r;
}
