// The client of a secondary device: a phone or a computer on the office Wi-Fi
// that opened the principal's team server in its browser. It signs in against
// the principal, keeps a copy of the published data with its own pending
// changes laid over it, sends every change, queues what the network did not
// carry or the principal did not decide on (a server failure) and replays it,
// hands version conflicts to the conflict queue, and keeps a notice of the
// kept changes the principal refused until the user closes it.
//
// Nothing lost: a change joins the queue (in memory, and in storage when the
// browser keeps it) before it is sent, and leaves it only once the principal
// answered for it, by its `op_uuid`. The queue belongs to the account that
// made it and is never sent under another. One replay runs at a time; a
// change made while it runs joins the queue and is sent by the same replay,
// after the older ones. An accepted change stays in the view until a
// published snapshot holds it; a version conflict stays until the user
// settles it.

import type { Horloge } from "../platform/horloge";
import { enIso } from "../platform/horloge";
import { preuveConnexion } from "../platform/crypto";
import type { Stockage } from "../platform/stockage";
import { codeDe, codesLesPlusHauts } from "../modele/codes";
import { moduleParTable } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import type { Changement, ResultatEnvoi } from "../espace/chemin";
import type { ChoixConflit, Conflit } from "../sync/conflits";
import { cheminInstantane, CopiePubliee, pointDeEtiquette, type Tables } from "./copiePubliee";
import {
  ATTENTE_MAX_REESSAI_MS,
  attenteReessai,
  ECHECS_AVANT_ALERTE,
  lireReponse,
  MESSAGE_ENVOI_DIFFERE,
  MESSAGE_FILE_BLOQUEE,
  MESSAGE_FILE_RETENUE,
  MESSAGE_LECTURE_RETENUE,
  nonTranchee,
  type Issue,
} from "./reponses";
import { estObjet } from "../outils/json";
import { decrireChangement, messageRefus, type RefusRejeu } from "./refusRejeu";
import {
  conflitsDuCompte,
  conserverListes,
  fileDuCompte,
  refusDuCompte,
  type Mutation,
} from "./fileAttente";
import {
  MESSAGE_CONFLIT_409,
  MESSAGE_CONFLIT_SIMPLE,
  MESSAGE_DECONNECTE,
  MESSAGE_HORS_LIGNE_ENVOI,
  MESSAGE_REFUS_MAITRE_ACTION,
  MESSAGE_REFUS_ROLE,
  MESSAGE_RESEAU_INACCESSIBLE,
  MESSAGE_SANS_SESSION,
  MESSAGE_SESSION_EXPIREE,
  MESSAGE_SESSION_REVOQUEE,
  type CompteEquipe,
  type Recuperer,
} from "./sessionEquipe";
import { appliquerFile, publiee, type Acceptee } from "./superposition";

export const CLE_JETON = "korvel-wifi-secondary-token";
/** This phone's name for the server, drawn once: revoking it ends all its sessions. */
export const CLE_APPAREIL = "korvel-wifi-device-id";

/** What the client shows: the root mirrors it in its state. */
export interface EtatSecondaire {
  compte: CompteEquipe | null;
  structure: Valeurs | null;
  /** The published tables with the queued changes laid over them; null before the first copy. */
  tables: Tables | null;
  /**
   * Per table, the codes of records deleted (by the principal, another
   * device or this one, sent or still queued): never given again here.
   */
  codesRetires?: Record<string, string[]>;
  enLigne: boolean;
  enAttente: number;
  /** False when the browser refuses to keep the queue: it lives only as long as the page. */
  fileConservee: boolean;
  /**
   * Why changes wait while the network works: the principal answered without
   * deciding on them (a server failure); null otherwise.
   */
  alerteFile: string | null;
  /**
   * Why the online flag is off while the network works: the principal
   * answered the snapshot read with a failure; null otherwise.
   */
  alerteLecture: string | null;
  /**
   * The changes this device had said it kept and that the principal refused
   * when they were sent again: it stands until the user closes it
   * (`fermerRefus`); null when there are none.
   */
  alerteRefus: string | null;
}

export interface ReponseRejoindre {
  ok: boolean;
  identifiant?: string;
  nom_complet?: string;
  sel_hex?: string;
  a_mot_de_passe?: boolean;
  premier_acces?: boolean;
  /** The single-use challenge the next sign-in answers (with the salt only). */
  defi?: string;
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
  /** Credential hash (PBKDF2, as for the accounts) and salt maker. */
  hacher: (secret: string, selHex: string) => Promise<string>;
  creerSel: () => string;
  surEtat: (etat: EtatSecondaire) => void;
  surConflits: (conflits: Conflit[]) => void;
  /** The session ended (revoked, expired, signed out): the join screen shows the message. */
  surFinSession: (message: string) => void;
}

const texte = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

export class ClientSecondaire {
  private jeton: string | null;
  private etat: EtatSecondaire;
  /** The published tables and their checkpoint; accepted changes and the queue are laid over them. */
  private readonly copie = new CopiePubliee();
  /** Per table, the codes of deleted records this page has known of (see `vueEtCodes`). */
  private codesConnus: Record<string, string[]> = {};
  private rejeu: Promise<void> | null = null;
  private relancer = false;
  private rafraichissement: Promise<void> | null = null;
  private readonly attentes = new Map<string, (r: ResultatEnvoi) => void>();
  /** The account whose queue this page sends (its identifier), once known. */
  private titulaire: string | null = null;
  /** Each account's queue, in memory first: a storage that refuses writes loses nothing while the page lives. */
  private readonly files = new Map<string, Mutation[]>();
  private readonly conflits = new Map<string, Conflit[]>();
  /** Each account's refused changes the user has not closed yet, kept like the queue. */
  private readonly refus = new Map<string, RefusRejeu[]>();
  /** Accepted changes of this page not yet seen in a published snapshot. */
  private acceptees: Acceptee[] = [];
  private numero = 0;
  private fileConservee = true;
  /** The queue is not sent before this time (the clock's ms): the server asked to wait. */
  private repriseApres = 0;
  /** The change the server last left undecided, and how many times in a row. */
  private echecs: { op: string; fois: number } | null = null;

  constructor(private readonly o: OptionsClient) {
    this.jeton = o.session.lire(CLE_JETON);
    this.etat = {
      compte: null,
      structure: null,
      tables: null,
      enLigne: true,
      enAttente: 0,
      fileConservee: true,
      alerteFile: null,
      alerteLecture: null,
      alerteRefus: null,
    };
  }

  /** The queue of the signed-in account. */
  private get file(): Mutation[] {
    return this.titulaire === null ? [] : (this.files.get(this.titulaire) ?? []);
  }

  /** Replaces the signed-in account's queue, in memory and then in storage. */
  private set file(file: Mutation[]) {
    if (this.titulaire === null) return;
    this.files.set(this.titulaire, file);
    this.conserver();
  }

  /** Storage holds every account's queue: the ones this page knows from memory, the others as stored. */
  private conserver() {
    this.fileConservee = conserverListes(this.o.local, {
      files: this.files,
      conflits: this.conflits,
      refus: this.refus,
    });
  }

  /** The account signed in: its own queue and conflicts, never another's. */
  private adopter(compte: CompteEquipe | null) {
    const identifiant = compte?.identifiant ?? null;
    if (identifiant === null || identifiant === this.titulaire) return;
    this.titulaire = identifiant;
    this.acceptees = [];
    if (!this.files.has(identifiant))
      this.files.set(identifiant, fileDuCompte(this.o.local, identifiant));
    if (!this.conflits.has(identifiant))
      this.conflits.set(identifiant, conflitsDuCompte(this.o.local, identifiant));
    if (!this.refus.has(identifiant))
      this.refus.set(identifiant, refusDuCompte(this.o.local, identifiant));
    const enSuspens = this.conflits.get(identifiant)!;
    if (enSuspens.length > 0) this.o.surConflits(enSuspens);
  }

  private garderConflits(nouveaux: Conflit[]) {
    if (this.titulaire === null) return;
    const memeFiche = (a: Conflit, b: Conflit) => a.table === b.table && a.id === b.id;
    const avant = (this.conflits.get(this.titulaire) ?? []).filter(
      (c) => !nouveaux.some((n) => memeFiche(c, n)),
    );
    this.conflits.set(this.titulaire, [...avant, ...nouveaux]);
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
    if (partiel.compte) this.adopter(partiel.compte);
    const enAttente = this.file.length;
    this.etat = {
      ...this.etat,
      ...partiel,
      enAttente,
      fileConservee: this.fileConservee,
      alerteRefus: messageRefus(
        this.titulaire === null ? [] : (this.refus.get(this.titulaire) ?? []),
      ),
    };
    // The alert only stands while changes wait.
    if (enAttente === 0) this.etat.alerteFile = null;
    // and the read's only while the online flag is off.
    if (this.etat.enLigne) this.etat.alerteLecture = null;
    this.o.surEtat(this.etat);
  }

  /**
   * The tables shown and the codes that stay taken: the markers' codes, and
   * those of published records this device deleted since (accepted or queued).
   */
  private vueEtCodes(publie: Tables): Pick<EtatSecondaire, "tables" | "codesRetires"> {
    const tables = this.vue(publie);
    // What this page once knew stays known: a whole answer read before the
    // principal kept a deletion carries the record no more, nor its code.
    const codesRetires = this.copie.codesRetires();
    for (const [nom, codes] of Object.entries(this.codesConnus))
      (codesRetires[nom] ??= []).push(...codes);
    for (const [nom, lignes] of Object.entries(publie)) {
      const module = moduleParTable(nom);
      const restants = tables[nom];
      if (!module || lignes === restants) continue;
      const ids = new Set((restants ?? []).map((l) => l.id));
      for (const l of lignes) {
        const code = ids.has(l.id) ? null : codeDe(module, l);
        if (code) (codesRetires[nom] ??= []).push(code);
      }
    }
    for (const nom of Object.keys(codesRetires))
      codesRetires[nom] = codesLesPlusHauts(codesRetires[nom]!);
    this.codesConnus = codesRetires;
    return { tables, codesRetires };
  }

  /** The published tables, then the accepted changes not published yet, then the queue. */
  private vue(publie: Tables): Tables {
    return appliquerFile(
      appliquerFile(
        publie,
        this.acceptees.map((a) => a.mutation),
      ),
      this.file,
    );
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
    return lireReponse(reponse);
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
   * Signs in by challenge and response: the credential hashes stay on the phone. `avancement` counts the hashes done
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
    // The challenge is asked for once the slow hashes are done: it lives a
    // minute and answers one sign-in. Only proofs over it travel, never the
    // derived values, so a body heard on the network signs nobody in again.
    const identifiant = d.identifiant.trim().toLowerCase();
    const indices = await this.sel(identifiant);
    if (indices.reseau) return { ok: false, reseau: true };
    if (!indices.ok || !indices.defi) {
      return {
        ok: false,
        erreur: indices.erreur ?? "Défi de connexion refusé par l'appareil maître.",
      };
    }
    const defi = indices.defi;
    const r = await this.appeler("POST", "/api/wifi/login", {
      identifiant,
      defi,
      preuve_pin: preuveConnexion(pinHash, "pin", defi, identifiant),
      preuve_mot_de_passe:
        mdpHash === "" ? "" : preuveConnexion(mdpHash, "mot_de_passe", defi, identifiant),
      code_invite: d.codeInvite,
      nouveau_sel_hex: premierAcces ? nouveauSel : "",
      nouveau_pin_hash_hex: nouveauPinHash,
      nouveau_mdp_hash_hex: nouveauMdpHash,
      device_label: d.libelleAppareil,
      appareil_id: this.appareil(),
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

  /** The id this phone signs in under, drawn at its first sign-in and kept. */
  private appareil(): string {
    const connu = this.o.local.lire(CLE_APPAREIL);
    if (connu) return connu;
    const neuf = this.o.uuid();
    this.o.local.ecrire(CLE_APPAREIL, neuf);
    return neuf;
  }

  /**
   * At start-up with a stored token: signed in at once when the server still
   * accepts it; otherwise the message for the join screen.
   *
   * The token is forgotten only when the server ended the session (401, 403,
   * or its refusal in its own words). A principal out of reach, or one that
   * answered without deciding (a server failure, a page that is not its
   * answer), keeps it: the join screen says the network is out of reach and
   * the root tries again while `jetonStocke` is set.
   */
  async reprendre(): Promise<{ ok: true } | { ok: false; message: string }> {
    const jeton = this.jeton;
    if (!jeton) return { ok: false, message: "" };
    const lecture = this.numero;
    const r = await this.appeler("GET", "/api/wifi/snapshot", undefined, true);
    // Signed in or out while it travelled: this answer speaks of another session.
    if (this.jeton !== jeton) return { ok: false, message: "" };
    if (r.genre === "reseau") return { ok: false, message: MESSAGE_RESEAU_INACCESSIBLE };
    if (r.corps.ok === true && estObjet(r.corps.compte)) {
      this.appliquerInstantane(r.corps, r.etiquette, lecture);
      return { ok: true };
    }
    const refusee = r.statut === 401 || r.statut === 403;
    const erreur = texte(r.corps.erreur);
    if (!refusee && (nonTranchee(r) || r.corps.ok !== false || erreur === undefined))
      return { ok: false, message: MESSAGE_RESEAU_INACCESSIBLE };
    this.oublierJeton();
    return { ok: false, message: erreur ?? MESSAGE_SESSION_EXPIREE };
  }

  // -------------------------------------------------------------- the data copy

  /**
   * Lays a snapshot answer (whole, or what changed since the copy's
   * checkpoint) over the copy. The tables shown are rebuilt only when the
   * answer changed one or the queue moved.
   */
  private appliquerInstantane(
    corps: Record<string, unknown>,
    etiquette: string | null,
    lecture: number,
  ) {
    const partiel: Partial<EtatSecondaire> = { enLigne: true };
    if (estObjet(corps.compte)) this.adopter(corps.compte as CompteEquipe);
    if (estObjet(corps.structure)) partiel.structure = corps.structure as Valeurs;
    if (estObjet(corps.compte)) partiel.compte = corps.compte as CompteEquipe;
    const changees = this.copie.appliquer(corps, pointDeEtiquette(etiquette));
    if (changees !== null && changees.size > 0) {
      const tables = this.copie.tables();
      const marqueurs = this.copie.marqueurs();
      // only what was accepted while this answer travelled is laid over it
      this.acceptees = this.acceptees.filter(
        (a) => a.numero > lecture && !publiee(tables, marqueurs, a.mutation),
      );
      Object.assign(partiel, this.vueEtCodes(tables));
    }
    this.publier(partiel);
  }

  private vueLocale() {
    if (this.copie.recue) this.publier(this.vueEtCodes(this.copie.tables()));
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
    // The copy's checkpoint: the server answers 304 when it is current, else
    // only what changed since (or everything, when it cannot tell).
    const point = this.copie.point;
    const lecture = this.numero;
    const r = await this.appeler(
      "GET",
      cheminInstantane(point),
      undefined,
      true,
      point ? { "if-none-match": `"${point}"` } : {},
    );
    if (r.genre === "reseau") {
      this.publier({ enLigne: false, alerteLecture: null });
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
      // The principal answered, with a failure: the banner says so rather
      // than leaving the network to blame.
      this.publier({ enLigne: false, alerteLecture: MESSAGE_LECTURE_RETENUE });
      return;
    }
    // Signed out while it travelled: nothing to show. A change accepted
    // meanwhile stays in the view through the accepted changes.
    if (!this.jeton) return;
    if (r.corps.delta === true && point !== this.copie.point) {
      // Changes since a checkpoint the copy no longer stands at: read again.
      this.publier({ enLigne: true });
      return;
    }
    this.appliquerInstantane(r.corps, r.etiquette, lecture);
  }

  // -------------------------------------------------------------- changes

  /** The workspace's entry point for changes. */
  envoyer = async (changement: Changement): Promise<ResultatEnvoi> => {
    if (!this.jeton || this.titulaire === null)
      return { statut: "refus", message: MESSAGE_SANS_SESSION };
    const m: Mutation = {
      op_uuid:
        changement.type === "upsert"
          ? (texte(changement.record.op_uuid) ?? this.o.uuid())
          : this.o.uuid(),
      type: changement.type,
      table: changement.table,
      cree_le: enIso(this.o.horloge()),
      compte: this.titulaire,
    };
    if (changement.type === "upsert") {
      m.record = changement.record;
      if (changement.base_version !== null) m.base_version = changement.base_version;
    } else {
      m.id = changement.id;
      if (typeof changement.base_version === "number") m.base_version = changement.base_version;
    }
    // Kept before it is sent: a page closed mid-request loses nothing.
    this.file = [...this.file.filter((x) => x.op_uuid !== m.op_uuid), m];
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
        } while (!interrompu && (this.relancer || this.file.length > 0) && this.jeton);
        if (interrompu || !this.jeton) return;
        await this.rafraichir();
        // A change made during the closing refresh is sent by this same replay.
        if (!this.relancer && this.file.length === 0) return;
      }
    })().finally(() => {
      this.rejeu = null;
      // Asked again between the last check and this point: go round once more.
      if (this.relancer && this.jeton && this.file.length > 0) void this.rejouer();
    });
    return this.rejeu;
  }

  private retirer(opUuid: string) {
    this.file = this.file.filter((m) => m.op_uuid !== opUuid);
  }

  private repondre(opUuid: string, r: ResultatEnvoi) {
    const attente = this.attentes.get(opUuid);
    this.attentes.delete(opUuid);
    attente?.(r);
  }

  /**
   * A change the principal refused. The form still waiting on it shows the
   * refusal; a change the user was told is kept (no one waits on it any more)
   * goes to the banner's notice, which stands until the user closes it.
   */
  private refuser(m: Mutation, raison: string) {
    if (this.attentes.has(m.op_uuid)) {
      this.repondre(m.op_uuid, { statut: "refus", message: raison });
      return;
    }
    if (this.titulaire === null) return;
    // a deletion carries no record: it is named as this device showed it
    const record =
      m.record ??
      (this.copie.recue ? this.copie.tables()[m.table]?.find((l) => l.id === m.id) : undefined);
    const refus: RefusRejeu = {
      op_uuid: m.op_uuid,
      changement: decrireChangement({ ...m, ...(record ? { record } : {}) }),
      raison,
    };
    const avant = this.refus.get(this.titulaire) ?? [];
    this.refus.set(this.titulaire, [...avant.filter((x) => x.op_uuid !== m.op_uuid), refus]);
    this.conserver();
  }

  /** The user closed the refusal notice: it goes, from storage too. */
  fermerRefus() {
    if (this.titulaire === null) return;
    this.refus.set(this.titulaire, []);
    this.conserver();
    this.publier({});
  }

  /** Every change still queued is answered as kept, to be sent again later. */
  private garderFile(message: string) {
    for (const attente of this.file) {
      this.repondre(attente.op_uuid, {
        statut: "offline",
        message,
        ...(attente.record ? { record: attente.record } : {}),
      });
    }
  }

  /**
   * A change the server left undecided: the queue waits for the server's
   * `Retry-After` (bounded) or the next cycle, and the banner says why; a
   * change left undecided again and again asks the user to warn the owner.
   */
  private retenir(m: Mutation, reessai: string | null) {
    const fois = this.echecs?.op === m.op_uuid ? this.echecs.fois + 1 : 1;
    this.echecs = { op: m.op_uuid, fois };
    const maintenant = this.o.horloge();
    this.repriseApres = maintenant + attenteReessai(reessai, maintenant);
    this.publier({
      enLigne: true,
      alerteFile: fois >= ECHECS_AVANT_ALERTE ? MESSAGE_FILE_BLOQUEE : MESSAGE_FILE_RETENUE,
    });
  }

  /** One pass over the queue as stored now. Answers true when it had to stop. */
  private async passage(): Promise<boolean> {
    const file = this.file;
    const conflits: Conflit[] = [];
    let interrompu = false;
    const attente = this.repriseApres - this.o.horloge();
    // The server asked to wait: nothing is sent before then (a clock set
    // back meanwhile never makes it longer than the longest wait).
    if (file.length > 0 && attente > 0 && attente <= ATTENTE_MAX_REESSAI_MS) {
      this.garderFile(MESSAGE_ENVOI_DIFFERE);
      return true;
    }
    for (const m of file) {
      if (!this.jeton) {
        interrompu = true;
        break;
      }
      // Removed meanwhile (a conflict settled): not sent.
      if (!this.file.some((x) => x.op_uuid === m.op_uuid)) continue;
      // A forced choice is never sent forced: it goes over the version the
      // user saw, and a record changed again since is a new conflict.
      const { compte: _compte, ...envoi } = m;
      const corps = { ...envoi, force: false };
      const r = await this.appeler("POST", "/api/wifi/mutate", corps, true);
      if (r.genre === "reseau") {
        this.publier({ enLigne: false, alerteFile: null, alerteLecture: null });
        // This change and everything still queued is now offline too.
        this.garderFile(MESSAGE_HORS_LIGNE_ENVOI);
        interrompu = true;
        break;
      }
      const c = r.corps;
      if (r.statut === 401) {
        const message = texte(c.erreur) ?? MESSAGE_SESSION_REVOQUEE;
        // A change the user just made is reported refused and not kept;
        // changes queued earlier stay for the next session.
        for (const attente of this.file) {
          if (!this.attentes.has(attente.op_uuid)) continue;
          this.retirer(attente.op_uuid);
          this.repondre(attente.op_uuid, { statut: "refus", message });
        }
        this.finSession(message);
        interrompu = true;
        break;
      }
      if (nonTranchee(r)) {
        // The principal did not decide on it (a server failure, a page that
        // is not its answer): kept like a change the network did not carry,
        // with every later one, and sent again at the next cycle.
        this.retenir(m, r.reessai);
        this.garderFile(MESSAGE_ENVOI_DIFFERE);
        interrompu = true;
        break;
      }
      // Decided: the queue moves again.
      this.echecs = null;
      if (this.etat.alerteFile) this.publier({ alerteFile: null });
      this.retirer(m.op_uuid);
      if (r.statut === 403) {
        this.refuser(m, texte(c.erreur) ?? MESSAGE_REFUS_ROLE);
      } else if (r.statut === 409) {
        const supprimee = c.supprime === true && m.record !== undefined;
        if (estObjet(c.current) || supprimee) {
          const id = String(m.record?.id ?? m.id ?? "");
          // The record's later changes still queued were made over this one and
          // carry its version: sent, they would pass the version check and
          // overwrite the distant change unseen. They wait on the same choice,
          // the latest one standing for the local version.
          // A queued deletion of it was decided over it too: it waits as well.
          const suivantes = this.file.filter(
            (x) => x.table === m.table && String(x.record?.id ?? x.id ?? "") === id,
          );
          for (const x of suivantes) this.retirer(x.op_uuid);
          // and the view stops showing them now, so no new change is made over them
          this.vueLocale();
          const derniere = [...suivantes].reverse().find((x) => x.record)?.record ?? m.record;
          const vue = { id, version_enregistrement: m.base_version ?? 0 };
          conflits.push(
            supprimee
              ? // an edit of a record deleted since the user saw it
                {
                  table: m.table,
                  id,
                  local: derniere!,
                  distant: vue,
                  source: "wifi",
                  supprime: "distant",
                }
              : {
                  table: m.table,
                  id,
                  // a deletion refused because the record changed since the user saw it
                  local: derniere ?? vue,
                  distant: c.current as Valeurs,
                  source: "wifi",
                  ...(derniere === undefined ? { supprime: "local" as const } : {}),
                },
          );
          for (const x of [m, ...suivantes])
            this.repondre(x.op_uuid, { statut: "conflict", message: MESSAGE_CONFLIT_409 });
        } else {
          this.refuser(m, texte(c.erreur) ?? MESSAGE_CONFLIT_SIMPLE);
        }
      } else if (c.ok === true) {
        if (!this.etat.enLigne) this.publier({ enLigne: true });
        const record = estObjet(c.record) ? (c.record as Valeurs) : m.record;
        if (c.idempotent !== true)
          this.acceptees.push({
            mutation: record ? { ...m, record } : m,
            numero: ++this.numero,
          });
        this.repondre(m.op_uuid, { statut: "ok", ...(record ? { record } : {}) });
      } else {
        this.refuser(m, texte(c.erreur) ?? MESSAGE_REFUS_MAITRE_ACTION);
      }
    }
    if (conflits.length > 0) {
      this.garderConflits(conflits);
      this.conserver();
      this.o.surConflits(conflits);
    }
    this.vueLocale();
    return interrompu;
  }

  /** The 4-second cycle and "Synchroniser": replay when changes wait, else refresh. */
  synchroniser(): Promise<void> {
    if (!this.jeton) return Promise.resolve();
    return this.file.length > 0 || this.rejeu ? this.rejouer() : this.rafraichir();
  }

  /** Settles a `wifi` conflict with the principal. */
  async resoudre(conflit: Conflit, choix: ChoixConflit): Promise<void> {
    const memeFiche = (m: { table: string; id?: string; record?: Valeurs }) =>
      m.table === conflit.table && (m.record?.id ?? m.id) === conflit.id;
    if (this.titulaire !== null)
      this.conflits.set(
        this.titulaire,
        (this.conflits.get(this.titulaire) ?? []).filter((c) => !memeFiche(c)),
      );
    this.file = this.file.filter((m) => !memeFiche(m));
    if (choix === "local" && this.jeton && this.titulaire !== null) {
      const distante = conflit.distant.version_enregistrement;
      // Over the distant version the user saw: queued and sent like any
      // change, so a record changed again since comes back as a new conflict.
      // A kept deletion goes as a deletion of that version.
      const garde: Pick<Mutation, "type" | "record" | "id"> =
        conflit.supprime === "local"
          ? { type: "delete", id: conflit.id }
          : { type: "upsert", record: conflit.local };
      this.file = [
        ...this.file,
        {
          op_uuid: this.o.uuid(),
          table: conflit.table,
          ...garde,
          cree_le: enIso(this.o.horloge()),
          compte: this.titulaire,
          // made again after a deletion: it names no version, as a new record
          ...(typeof distante === "number" && conflit.supprime !== "distant"
            ? { base_version: distante }
            : {}),
        },
      ];
      this.vueLocale();
      await this.rejouer();
      return;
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
    this.acceptees = [];
    this.publier({ compte: null, structure: null, tables: null });
    // The next account starts from its own queue.
    this.titulaire = null;
    this.echecs = null;
    this.repriseApres = 0;
    this.etat = {
      ...this.etat,
      enAttente: 0,
      alerteFile: null,
      alerteLecture: null,
      alerteRefus: null,
    };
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
  if (texte(c.defi)) r.defi = c.defi as string;
  if (texte(c.erreur)) r.erreur = c.erreur as string;
  return r;
}
