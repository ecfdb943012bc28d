// The encrypted backup: the five module tables and the identity in one JSON
// file, encrypted with AES-256-GCM under a key derived from a passphrase
// (PBKDF2-HMAC-SHA-256). Nothing in the file is readable without it.

import { texteEnBase64 } from "../documents/base64";
import { MODULES } from "../modele/definitions";
import { ITERATIONS_PBKDF2, serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import { enIso } from "../platform/horloge";
import type { Identite } from "../store/identite";
import type { Magasin, ResultatRestauration } from "../store/magasin";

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

/** The plain content: application, time, identity, then every module table whole. */
export async function contenuSauvegarde(
  magasin: Magasin,
  identite: Identite,
  ms: number,
): Promise<Record<string, unknown>> {
  const contenu: Record<string, unknown> = {
    application: APPLICATION,
    exporte_le: enIso(ms),
    structure: identite,
  };
  for (const m of MODULES) contenu[m.table] = await magasin.lireTable(m.table);
  return contenu;
}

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
  const clair = new TextEncoder().encode(JSON.stringify(contenu));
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

/** A member that must be a list of bytes. */
function octetsDe(valeur: unknown, nom: string): Uint8Array {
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

/** Decrypts a backup file object; fails when the tag does not verify or the text is not JSON. */
export async function dechiffrerSauvegarde(
  fichier: unknown,
  phrase: string,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<unknown> {
  if (!estObjet(fichier)) throw new Error("Fichier de sauvegarde invalide.");
  const sel = octetsDe(fichier.sel, "sel");
  const iv = octetsDe(fichier.iv, "iv");
  const donnees = octetsDe(fichier.donnees, "donnees");
  const brut = fichier.iterations;
  const iterations =
    typeof brut === "number" && Number.isInteger(brut) && brut > 0 ? brut : ITERATIONS_PBKDF2;
  const cle = await crypto.pbkdf2Sha256(phrase, sel, iterations, 32);
  const clair = await crypto.dechiffrerAesGcm(cle, iv, donnees);
  return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(clair));
}

const NOMBRES = Array.from({ length: 256 }, (_, i) => String(i));
const SEPARATEUR_ELEMENTS = ",\n    ";

/** A byte array member in the two-space layout, built in slices (no one huge array of numbers). */
function tableauOctets(octets: ArrayLike<number>): string {
  if (octets.length === 0) return "[]";
  const morceaux: string[] = [];
  const TRANCHE = 65536;
  const tampon: string[] = [];
  for (let debut = 0; debut < octets.length; debut += TRANCHE) {
    const fin = Math.min(octets.length, debut + TRANCHE);
    tampon.length = 0;
    for (let i = debut; i < fin; i++) tampon.push(NOMBRES[octets[i]!] ?? String(octets[i]));
    morceaux.push(tampon.join(SEPARATEUR_ELEMENTS));
  }
  return `[\n    ${morceaux.join(SEPARATEUR_ELEMENTS)}\n  ]`;
}

/**
 * The file text: JSON indented with two spaces, every member and every array
 * element on a line of its own — the text of JSON.stringify(fichier, null, 2).
 */
export function serialiserSauvegarde(f: {
  iterations: number;
  sel: ArrayLike<number>;
  iv: ArrayLike<number>;
  donnees: ArrayLike<number>;
}): string {
  return (
    "{\n" +
    `  "version": 1,\n` +
    `  "algorithme": "AES-256-GCM",\n` +
    `  "kdf": "PBKDF2-SHA-256",\n` +
    `  "iterations": ${JSON.stringify(f.iterations)},\n` +
    `  "sel": ${tableauOctets(f.sel)},\n` +
    `  "iv": ${tableauOctets(f.iv)},\n` +
    `  "donnees": ${tableauOctets(f.donnees)}\n` +
    "}"
  );
}

/** Between the long steps the page gets a turn, so the working state stays drawn. */
const laisserRespirer = () => new Promise<void>((ok) => setTimeout(ok, 0));

export const longueurSuffisante = (phrase: string) => [...phrase].length >= LONGUEUR_MINIMALE;

/** Reads a backup text and restores it; the database is unchanged on any failure. */
export async function restaurerSauvegarde(
  magasin: Magasin,
  texte: string,
  phrase: string,
  utilisateur: string,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<ResultatRestauration> {
  const fichier: unknown = JSON.parse(texte);
  await laisserRespirer();
  const contenu = await dechiffrerSauvegarde(fichier, phrase, crypto);
  await laisserRespirer();
  return magasin.restaurerTables(contenu, utilisateur || "proprietaire");
}

export interface OptionsExport {
  phrase: string;
  identite: Identite;
  horloge?: () => number;
  iterations?: number;
  crypto?: ServiceCrypto;
  /** The save routine: file name, media type, base64 content. */
  enregistrer: (
    nomFichier: string,
    typeMedia: string,
    contenuBase64: string,
  ) => Promise<{ ok: boolean; message: string }>;
}

/**
 * Builds, encrypts and saves a backup. Throws (the modal stays open) when the
 * file cannot be built; otherwise the save routine's outcome decides the message.
 */
export async function exporterSauvegarde(
  magasin: Magasin,
  options: OptionsExport,
): Promise<{ ok: boolean; message: string; nomFichier: string }> {
  const ms = (options.horloge ?? Date.now)();
  const contenu = await contenuSauvegarde(magasin, options.identite, ms);
  await laisserRespirer();
  const fichier = await chiffrerOctets(
    contenu,
    options.phrase,
    options.iterations ?? ITERATIONS_PBKDF2,
    options.crypto ?? serviceCrypto,
  );
  await laisserRespirer();
  const texte = serialiserSauvegarde(fichier);
  await laisserRespirer();
  const nomFichier = nomFichierSauvegarde(ms);
  const r = await options.enregistrer(nomFichier, TYPE_MEDIA_SAUVEGARDE, texteEnBase64(texte));
  return {
    ok: r.ok,
    message: r.ok ? messageSauvegardeCreee(r.message) : r.message,
    nomFichier,
  };
}
