// The encrypted backup file: the plain content's JSON encrypted with
// AES-256-GCM under a key derived from a passphrase (PBKDF2-HMAC-SHA-256),
// written as a JSON object whose byte members are arrays of numbers. Nothing
// here touches the page or the database, so it runs in the backup's worker.

import { base64EnAscii } from "../documents/base64";
import { ITERATIONS_PBKDF2, serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import { jsonEnOctets, laisserRespirer, texteUtf8, type Pause } from "./lectureSauvegarde";
import { estObjet } from "../outils/json";

export const APPLICATION = "com.korvel.lustrado";
export const LONGUEUR_SEL = 16;
export const LONGUEUR_IV = 12;
export const LONGUEUR_MINIMALE = 6;
export const TYPE_MEDIA_SAUVEGARDE = "application/json";

export const MESSAGE_PHRASE_COURTE_CHIFFREMENT =
  "La phrase de sauvegarde doit contenir au moins 6 caractères.";
export const MESSAGE_PHRASE_COURTE = "La phrase secrète doit contenir au moins 6 caractères.";
export const MESSAGE_RESTAURATION_IMPOSSIBLE =
  "Phrase secrète incorrecte ou fichier de sauvegarde invalide.";
export const MESSAGE_ECHEC_SAUVEGARDE = "Échec de la sauvegarde.";
export const MESSAGE_RESTAURATION_ANNULEE =
  "Restauration annulée : aucune donnée n'a été modifiée.";

/**
 * The most PBKDF2 iterations a backup file may ask for: about sixteen times
 * what this program writes, a few seconds of derivation. A damaged or hostile
 * file asking for more would hold the restore for hours; it is refused.
 */
export const ITERATIONS_MAX_SAUVEGARDE = 10_000_000;

/** A restore stopped by its "Annuler" before anything was written. */
export class RestaurationAnnulee extends Error {
  constructor() {
    super(MESSAGE_RESTAURATION_ANNULEE);
    this.name = "RestaurationAnnulee";
  }
}

/** Rejects as soon as the signal fires; otherwise settles as the work does. */
export function sousArret<T>(travail: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return travail;
  if (signal.aborted) return Promise.reject(new RestaurationAnnulee());
  return new Promise<T>((ok, ko) => {
    const arreter = () => ko(new RestaurationAnnulee());
    signal.addEventListener("abort", arreter, { once: true });
    travail.then(
      (v) => {
        signal.removeEventListener("abort", arreter);
        ok(v);
      },
      (e: unknown) => {
        signal.removeEventListener("abort", arreter);
        ko(e);
      },
    );
  });
}
export const messageSauvegardeCreee = (messageEnregistrement: string) =>
  `Sauvegarde chiffrée AES-256-GCM créée. ${messageEnregistrement}`;
export const messageRestauration = (tables: number, fiches: number) =>
  `Sauvegarde restaurée : ${tables} module(s), ${fiches} fiche(s).`;

/** The file as written, members in this order. */
export interface FichierSauvegarde {
  version: number;
  algorithme: string;
  kdf: string;
  iterations: number;
  sel: number[];
  iv: number[];
  donnees: number[];
}

/** "lus-sauvegarde-1764439445123.korvel.json": the export time in milliseconds. */
export const nomFichierSauvegarde = (ms: number) => `lus-sauvegarde-${ms}.korvel.json`;

/** The encrypted parts of a backup, bytes kept as bytes. */
export interface SauvegardeChiffree {
  iterations: number;
  sel: Uint8Array;
  iv: Uint8Array;
  donnees: Uint8Array;
}

/** Encrypts the compact JSON of a plain object; refuses a passphrase under 6 characters. */
export async function chiffrerOctets(
  contenu: unknown,
  phrase: string,
  iterations: number = ITERATIONS_PBKDF2,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<SauvegardeChiffree> {
  if (!longueurSuffisante(phrase)) throw new Error(MESSAGE_PHRASE_COURTE_CHIFFREMENT);
  const sel = crypto.octetsAleatoires(LONGUEUR_SEL);
  const iv = crypto.octetsAleatoires(LONGUEUR_IV);
  const cle = await crypto.pbkdf2Sha256(phrase, sel, iterations, 32);
  const clair = estObjet(contenu)
    ? await jsonEnOctets(contenu)
    : new TextEncoder().encode(JSON.stringify(contenu));
  const donnees = await crypto.chiffrerAesGcm(cle, iv, clair);
  return { iterations, sel, iv, donnees };
}

/** The backup file object, members in their order, bytes as arrays of numbers. */
export async function chiffrerContenu(
  contenu: unknown,
  phrase: string,
  iterations: number = ITERATIONS_PBKDF2,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<FichierSauvegarde> {
  const c = await chiffrerOctets(contenu, phrase, iterations, crypto);
  return {
    version: 1,
    algorithme: "AES-256-GCM",
    kdf: "PBKDF2-SHA-256",
    iterations: c.iterations,
    sel: Array.from(c.sel),
    iv: Array.from(c.iv),
    donnees: Array.from(c.donnees),
  };
}

/** A member that must be a list of bytes (already bytes when read in slices). */
function octetsDe(valeur: unknown, nom: string): Uint8Array {
  if (valeur instanceof Uint8Array) return valeur;
  if (!Array.isArray(valeur)) throw new Error(`Membre « ${nom} » absent ou invalide.`);
  const octets = new Uint8Array(valeur.length);
  for (let i = 0; i < valeur.length; i++) {
    const v = valeur[i];
    if (typeof v !== "number" || !Number.isInteger(v) || v < 0 || v > 255) {
      throw new Error(`Membre « ${nom} » absent ou invalide.`);
    }
    octets[i] = v;
  }
  return octets;
}

export const messageIterationsExcessives = (n: number) =>
  `Fichier de sauvegarde refusé : ${n} itérations demandées, au plus ${ITERATIONS_MAX_SAUVEGARDE}.`;

/** The iteration count of a file: 600 000 when missing or not positive; refused above the ceiling. */
export function iterationsDuFichier(brut: unknown): number {
  if (typeof brut !== "number" || !Number.isInteger(brut) || brut <= 0) return ITERATIONS_PBKDF2;
  if (brut > ITERATIONS_MAX_SAUVEGARDE) throw new Error(messageIterationsExcessives(brut));
  return brut;
}

/**
 * Decrypts a backup file object; fails when the tag does not verify or the
 * text is not JSON. A fired `signal` stops the wait at once. `pause` runs
 * between the slices of the text's decoding.
 */
export async function dechiffrerSauvegarde(
  fichier: unknown,
  phrase: string,
  crypto: ServiceCrypto = serviceCrypto,
  signal?: AbortSignal,
  pause: Pause = laisserRespirer,
): Promise<unknown> {
  if (!estObjet(fichier)) throw new Error("Fichier de sauvegarde invalide.");
  const iterations = iterationsDuFichier(fichier.iterations);
  const sel = octetsDe(fichier.sel, "sel");
  const iv = octetsDe(fichier.iv, "iv");
  let donnees: Uint8Array | null = octetsDe(fichier.donnees, "donnees");
  // The file, its encrypted bytes, then the plain bytes are let go as soon as
  // the next step has what it needs: they never all stay alive together.
  fichier = undefined;
  const cle = await sousArret(crypto.pbkdf2Sha256(phrase, sel, iterations, 32), signal);
  let clair: Uint8Array | null = await sousArret(crypto.dechiffrerAesGcm(cle, iv, donnees), signal);
  donnees = null;
  const texte = await texteUtf8(clair, () => sousArret(pause(), signal));
  clair = null;
  return JSON.parse(texte);
}

/**
 * The digits of each byte value packed with their count: first digit in the
 * low 8 bits, then the second and third (zero when absent), the count on top.
 */
let CHIFFRES: Uint32Array | null = null;
function chiffresOctets(): Uint32Array {
  if (!CHIFFRES) {
    CHIFFRES = new Uint32Array(256);
    for (let v = 0; v < 256; v++) {
      const texte = String(v);
      let e = texte.length << 24;
      for (let k = 0; k < texte.length; k++) e |= texte.charCodeAt(k) << (8 * k);
      CHIFFRES[v] = e;
    }
  }
  return CHIFFRES;
}

export interface PartiesFichier {
  iterations: number;
  sel: ArrayLike<number>;
  iv: ArrayLike<number>;
  donnees: ArrayLike<number>;
}

/** Characters of file text per base64 piece: a multiple of 3, so the pieces join into one base64 text. */
export const TEXTE_PAR_MORCEAU = 3 * (1 << 20);

/**
 * The file text written straight as ASCII bytes, `taille` bytes at a time
 * (the last piece shorter): JSON indented with two spaces, every member and
 * every array element on a line of its own — once joined, the text of
 * JSON.stringify(fichier, null, 2). No piece of it is ever a string. The
 * bytes handed out are only valid until the next piece is asked for.
 */
function* texteFichier(f: PartiesFichier, taille: number): Generator<Uint8Array> {
  const chiffres = chiffresOctets();
  // Room for a whole element or literal past `taille` before the piece is cut.
  const tampon = new Uint8Array(taille + 256);
  let pos = 0;
  // Cuts every whole piece the buffer holds, keeping the rest at its start.
  function* couper(): Generator<Uint8Array> {
    while (pos >= taille) {
      yield tampon.subarray(0, taille);
      tampon.copyWithin(0, taille, pos);
      pos -= taille;
    }
  }
  // A short ASCII literal of the layout (never more than the room left past `taille`).
  function* litteral(texte: string): Generator<Uint8Array> {
    for (let k = 0; k < texte.length; k++) tampon[pos++] = texte.charCodeAt(k);
    yield* couper();
  }
  function* tableau(liste: ArrayLike<number>, nom: string): Generator<Uint8Array> {
    // Anything but bytes is refused, never written.
    const valeurs = octetsDe(liste instanceof Uint8Array ? liste : Array.from(liste), nom);
    if (valeurs.length === 0) {
      yield* litteral("[]");
      return;
    }
    yield* litteral("[\n    " + String(valeurs[0]));
    let i = 1;
    while (i < valeurs.length) {
      for (; i < valeurs.length && pos < taille; i++) {
        // ",\n    " then the digits: three always written, the position
        // moved by their count (the buffer has room past `taille`).
        const e = chiffres[valeurs[i]!]!;
        tampon[pos] = 44;
        tampon[pos + 1] = 10;
        tampon[pos + 2] = 32;
        tampon[pos + 3] = 32;
        tampon[pos + 4] = 32;
        tampon[pos + 5] = 32;
        tampon[pos + 6] = e & 255;
        tampon[pos + 7] = (e >> 8) & 255;
        tampon[pos + 8] = (e >> 16) & 255;
        pos += 6 + (e >>> 24);
      }
      yield* couper();
    }
    yield* litteral("\n  ]");
  }
  yield* litteral(
    '{\n  "version": 1,\n  "algorithme": "AES-256-GCM",\n  "kdf": "PBKDF2-SHA-256",\n',
  );
  yield* litteral(`  "iterations": ${JSON.stringify(f.iterations)},\n  "sel": `);
  yield* tableau(f.sel, "sel");
  yield* litteral(',\n  "iv": ');
  yield* tableau(f.iv, "iv");
  yield* litteral(',\n  "donnees": ');
  yield* tableau(f.donnees, "donnees");
  yield* litteral("\n}");
  if (pos > 0) yield tampon.subarray(0, pos);
}

/** The whole file text (tests and small files). */
export function serialiserSauvegarde(f: PartiesFichier): string {
  const decodeur = new TextDecoder();
  let texte = "";
  for (const morceau of texteFichier(f, TEXTE_PAR_MORCEAU)) texte += decodeur.decode(morceau);
  return texte;
}

/**
 * The base64 of the file text, piece by piece, each piece its ASCII bytes in
 * a buffer of its own (so it can be handed to another thread without a copy):
 * the whole text never exists at once, nor as a string. Joined, the pieces
 * are the base64 of the whole text.
 */
export function* morceauxBase64(
  f: PartiesFichier,
  taille: number = TEXTE_PAR_MORCEAU,
): Generator<Uint8Array> {
  if (!Number.isInteger(taille) || taille <= 0 || taille % 3 !== 0) {
    throw new RangeError("La taille d'un morceau doit être un multiple de 3.");
  }
  for (const texte of texteFichier(f, taille)) yield base64EnAscii(texte);
}

/** The base64 of the whole file text, with a turn for the page between pieces. */
export async function sauvegardeEnBase64(
  f: PartiesFichier,
  pause: Pause = laisserRespirer,
): Promise<string> {
  const decodeur = new TextDecoder();
  let sortie = "";
  for (const morceau of morceauxBase64(f, 3 * 65536)) {
    sortie += decodeur.decode(morceau);
    await pause();
  }
  return sortie;
}

export const longueurSuffisante = (phrase: string) => [...phrase].length >= LONGUEUR_MINIMALE;
