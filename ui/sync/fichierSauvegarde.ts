// The encrypted backup file: the plain content's JSON encrypted with
// AES-256-GCM under a key derived from a passphrase (PBKDF2-HMAC-SHA-256),
// written as a JSON object whose byte members are arrays of numbers. Nothing
// here touches the page or the database, so it runs in the backup's worker.

import { ITERATIONS_PBKDF2, serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import { jsonEnOctets, laisserRespirer, texteUtf8, type Pause } from "./lectureSauvegarde";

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

const estObjet = (x: unknown): x is Record<string, unknown> =>
  typeof x === "object" && x !== null && !Array.isArray(x);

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

const NOMBRES = Array.from({ length: 256 }, (_, i) => String(i));
const SEPARATEUR_ELEMENTS = ",\n    ";
let PAIRES: string[] | null = null;
/** The text of every pair of bytes as two array elements, built on first use. */
function pairesOctets(): string[] {
  PAIRES ??= Array.from(
    { length: 65536 },
    (_, k) => `${NOMBRES[k >> 8]}${SEPARATEUR_ELEMENTS}${NOMBRES[k & 255]}`,
  );
  return PAIRES;
}
const TRANCHE_OCTETS = 65536;

export interface PartiesFichier {
  iterations: number;
  sel: ArrayLike<number>;
  iv: ArrayLike<number>;
  donnees: ArrayLike<number>;
}

/**
 * The file text in pieces, in order: JSON indented with two spaces, every
 * member and every array element on a line of its own — once joined, the text
 * of JSON.stringify(fichier, null, 2). Byte arrays are written slice by slice.
 */
function* morceauxFichier(f: PartiesFichier): Generator<string> {
  function* tableau(octets: ArrayLike<number>): Generator<string> {
    if (octets.length === 0) {
      yield "[]";
      return;
    }
    yield "[\n    ";
    const tampon: string[] = [];
    for (let debut = 0; debut < octets.length; debut += TRANCHE_OCTETS) {
      const fin = Math.min(octets.length, debut + TRANCHE_OCTETS);
      tampon.length = 0;
      // Two elements per piece: half the pieces to join.
      const paires = pairesOctets();
      let i = debut;
      for (; i + 1 < fin; i += 2) {
        const a = octets[i]!;
        const b = octets[i + 1]!;
        tampon.push(paires[(a << 8) | b] ?? `${String(a)}${SEPARATEUR_ELEMENTS}${String(b)}`);
      }
      if (i < fin) tampon.push(NOMBRES[octets[i]!] ?? String(octets[i]));
      yield (debut > 0 ? SEPARATEUR_ELEMENTS : "") + tampon.join(SEPARATEUR_ELEMENTS);
    }
    yield "\n  ]";
  }
  yield '{\n  "version": 1,\n  "algorithme": "AES-256-GCM",\n  "kdf": "PBKDF2-SHA-256",\n';
  yield `  "iterations": ${JSON.stringify(f.iterations)},\n  "sel": `;
  yield* tableau(f.sel);
  yield ',\n  "iv": ';
  yield* tableau(f.iv);
  yield ',\n  "donnees": ';
  yield* tableau(f.donnees);
  yield "\n}";
}

/** The whole file text (tests and small files). */
export function serialiserSauvegarde(f: PartiesFichier): string {
  return [...morceauxFichier(f)].join("");
}

/** Characters of file text per base64 piece: a multiple of 3, so the pieces join into one base64 text. */
export const TEXTE_PAR_MORCEAU = 3 * (1 << 20);

/**
 * The base64 of the file text, piece by piece: the text is ASCII, so each
 * piece is encoded as it comes and the whole text never exists as one string.
 * Joined, the pieces are the base64 of the whole text.
 */
export function* morceauxBase64(
  f: PartiesFichier,
  taille: number = TEXTE_PAR_MORCEAU,
): Generator<string> {
  let reste = "";
  for (const morceau of morceauxFichier(f)) {
    reste += morceau;
    if (reste.length < taille) continue;
    const coupe = reste.length - (reste.length % 3);
    yield btoa(reste.slice(0, coupe));
    reste = reste.slice(coupe);
  }
  if (reste) yield btoa(reste);
}

/** The base64 of the whole file text, with a turn for the page between pieces. */
export async function sauvegardeEnBase64(
  f: PartiesFichier,
  pause: Pause = laisserRespirer,
): Promise<string> {
  const sortie: string[] = [];
  for (const morceau of morceauxBase64(f, 3 * 65536)) {
    sortie.push(morceau);
    await pause();
  }
  return sortie.join("");
}

export const longueurSuffisante = (phrase: string) => [...phrase].length >= LONGUEUR_MINIMALE;
