// The heavy part of a backup, done off the page in the backup's worker (or in
// the page itself where no worker can start). Export: the plain content's JSON
// as its records arrive, the key derived meanwhile, AES-256-GCM, then the file
// text handed out as base64 pieces one at a time. Restore: the file read a
// slice of bytes at a time, decrypted and parsed, its tables handed back in
// pages so the page never takes in one large message.

import { ITERATIONS_PBKDF2, serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import {
  dechiffrerSauvegarde,
  LONGUEUR_IV,
  LONGUEUR_SEL,
  longueurSuffisante,
  MESSAGE_PHRASE_COURTE_CHIFFREMENT,
  morceauxBase64,
} from "./fichierSauvegarde";
import { EcrivainJson, lireFichierSauvegarde, sansPause, type Pause } from "./lectureSauvegarde";
import { estObjet } from "../outils/json";

/** Records per page between the page and the worker, both ways. */
export const FICHES_PAR_MESSAGE = 250;

/** A page of a table's records on its way back from a restore. */
export interface PageFiches {
  cle: string;
  lignes: unknown[];
}

export interface TravailSauvegarde {
  /** Starts an export: checks the passphrase and starts deriving the key. */
  commencer(phrase: string, iterations?: number): Promise<void>;
  /** A member of the plain content that is not a table. */
  membre(cle: string, valeur: unknown): Promise<void>;
  /** Starts a table of the plain content; its records follow through `fiches`. */
  tableau(cle: string): Promise<void>;
  fiches(lignes: unknown[]): Promise<void>;
  /** Encrypts the plain content; the file then comes out through `morceau`. */
  chiffrer(): Promise<void>;
  /**
   * The next base64 piece of the file text as ASCII bytes in a buffer of its
   * own (a worker hands it over without a copy), null once all are out.
   */
  morceau(): Promise<Uint8Array | null>;
  /**
   * Reads, decrypts and parses a backup file. Tables come back through
   * `page` a page at a time; the answer holds the other members.
   */
  ouvrir(
    source: Blob | string,
    phrase: string,
    page: (p: PageFiches) => void,
    signal?: AbortSignal,
  ): Promise<Record<string, unknown>>;
  /** Lets go of the work; the worker, if any, ends. */
  fermer(): void;
}

/**
 * Gives the memory of a byte array that owns its whole buffer back at once
 * where the engine can (the buffer is detached), rather than at the next
 * collection. Any other array is left alone.
 */
export function libererOctets(octets: Uint8Array): void {
  const tampon = octets.buffer as ArrayBuffer & { transfer?: (longueur: number) => ArrayBuffer };
  if (octets.byteOffset !== 0 || octets.byteLength !== tampon.byteLength) return;
  if (typeof tampon.transfer === "function") tampon.transfer(0);
}

/**
 * Hands out the tables of a parsed content a page at a time, each table let
 * go once sent; what is left (the other members) is returned.
 */
export function envoyerParPages(
  contenu: unknown,
  page: (p: PageFiches) => void,
  taille: number = FICHES_PAR_MESSAGE,
): Record<string, unknown> {
  if (!estObjet(contenu)) return { valeur: contenu, entier: true };
  const reste: Record<string, unknown> = {};
  for (const cle of Object.keys(contenu)) {
    const valeur = contenu[cle];
    if (!Array.isArray(valeur)) {
      reste[cle] = valeur;
      continue;
    }
    // An empty table still names itself, so the restore empties it.
    page({ cle, lignes: valeur.length <= taille ? valeur : valeur.slice(0, taille) });
    for (let debut = taille; debut < valeur.length; debut += taille) {
      page({ cle, lignes: valeur.slice(debut, debut + taille) });
    }
    delete contenu[cle];
  }
  return { valeur: reste, entier: false };
}

/** The content rebuilt from its pages and the members left. */
export function reassembler(pages: readonly PageFiches[], reste: Record<string, unknown>): unknown {
  if (reste.entier) return reste.valeur;
  const contenu: Record<string, unknown> = {};
  const membres = estObjet(reste.valeur) ? reste.valeur : {};
  for (const { cle, lignes } of pages) {
    const table = (contenu[cle] ??= []) as unknown[];
    for (const l of lignes) table.push(l);
  }
  return Object.assign(contenu, membres);
}

interface ExportEnCours {
  iterations: number;
  sel: Uint8Array;
  iv: Uint8Array;
  cle: Promise<Uint8Array>;
  ecrivain: EcrivainJson;
}

/** The work done in the calling thread: the worker's own, or the page's where no worker runs. */
export function creerTravailSauvegarde(
  crypto: ServiceCrypto = serviceCrypto,
  pause: Pause = sansPause,
  fichesParMessage: number = Number.POSITIVE_INFINITY,
): TravailSauvegarde {
  let enCours: ExportEnCours | null = null;
  let morceaux: Generator<Uint8Array> | null = null;
  const exportEnCours = () => {
    if (!enCours) throw new Error("Aucune sauvegarde en cours.");
    return enCours;
  };
  return {
    async commencer(phrase, iterations = ITERATIONS_PBKDF2) {
      if (!longueurSuffisante(phrase)) throw new Error(MESSAGE_PHRASE_COURTE_CHIFFREMENT);
      const sel = crypto.octetsAleatoires(LONGUEUR_SEL);
      const iv = crypto.octetsAleatoires(LONGUEUR_IV);
      // The key is derived while the records arrive.
      const cle = crypto.pbkdf2Sha256(phrase, sel, iterations, 32);
      cle.catch(() => undefined);
      enCours = { iterations, sel, iv, cle, ecrivain: new EcrivainJson() };
      morceaux = null;
    },
    async membre(cle, valeur) {
      exportEnCours().ecrivain.membre(cle, valeur);
    },
    async tableau(cle) {
      exportEnCours().ecrivain.tableau(cle);
    },
    async fiches(lignes) {
      exportEnCours().ecrivain.elementsSuivants(lignes);
      await pause();
    },
    async chiffrer() {
      const e = exportEnCours();
      enCours = null;
      let clair: Uint8Array | null = e.ecrivain.terminer();
      const donnees = await crypto.chiffrerAesGcm(await e.cle, e.iv, clair);
      clair = null;
      morceaux = morceauxBase64({ iterations: e.iterations, sel: e.sel, iv: e.iv, donnees });
    },
    async morceau() {
      if (!morceaux) throw new Error("Aucune sauvegarde chiffrée à écrire.");
      const suivant = morceaux.next();
      if (suivant.done) {
        morceaux = null;
        return null;
      }
      await pause();
      return suivant.value;
    },
    async ouvrir(source, phrase, page, signal) {
      const contenu = await dechiffrerSauvegarde(
        await lireFichierSauvegarde(source, pause),
        phrase,
        crypto,
        signal,
        pause,
      );
      return envoyerParPages(contenu, page, fichesParMessage);
    },
    fermer() {
      enCours = null;
      morceaux = null;
    },
  };
}
