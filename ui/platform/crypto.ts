// Cryptography of the interface: SHA-256, PBKDF2-HMAC-SHA-256, AES-256-GCM,
// random bytes and random UUIDs.
//
// Two paths give the same bytes:
//  - WebCrypto, whenever the page has `crypto.subtle` (desktop window, secure pages);
//  - a fallback for insecure contexts (PBKDF2 in WebAssembly, ui/platform/pbkdf2/;
//    @noble/hashes for SHA-256 and where WebAssembly is missing): a phone that
//    opens the team server at http://192.168.x.y:47820 has no `crypto.subtle` and
//    no `crypto.randomUUID`, yet it must hash PINs and write its journal.
// Randomness always comes from `crypto.getRandomValues`, which insecure pages
// still have; without it nothing random is produced (no weak substitute).
// AES-GCM stays WebCrypto-only: only the principal device encrypts backups.

import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { commencerDerivation } from "./derivations";
import { pbkdf2Rapide, pbkdf2RapideDisponible } from "./pbkdf2/rapide";

export const ITERATIONS_PBKDF2 = 600_000;

export type ModeCrypto = "webcrypto" | "secours";

/** What the platform offers; any member may be missing. */
export interface SourceCrypto {
  subtle?: SubtleCrypto;
  getRandomValues?: <T extends ArrayBufferView | null>(tableau: T) => T;
  randomUUID?: () => string;
}

export interface ServiceCrypto {
  readonly mode: ModeCrypto;
  /** SHA-256 of the UTF-8 text (or of the bytes), as 64 lower-case hex characters. */
  sha256Hex(donnees: string | Uint8Array): Promise<string>;
  /** PBKDF2-HMAC-SHA-256 of a secret (UTF-8) with a salt; `longueur` bytes out. */
  pbkdf2Sha256(
    secret: string | Uint8Array,
    sel: Uint8Array,
    iterations?: number,
    longueur?: number,
  ): Promise<Uint8Array>;
  /** AES-256-GCM, 12-byte IV, no additional data, 128-bit tag appended. */
  chiffrerAesGcm(cle: Uint8Array, iv: Uint8Array, clair: Uint8Array): Promise<Uint8Array>;
  /** Inverse of chiffrerAesGcm; rejects when the tag does not verify. */
  dechiffrerAesGcm(cle: Uint8Array, iv: Uint8Array, chiffre: Uint8Array): Promise<Uint8Array>;
  octetsAleatoires(nombre: number): Uint8Array;
  uuidAleatoire(): string;
}

export const MESSAGE_SANS_ALEA =
  "Ce navigateur ne fournit pas de générateur aléatoire sûr : opération impossible.";
export const MESSAGE_SANS_AES =
  "Le chiffrement AES-256-GCM n'est disponible que dans l'application de bureau.";
export const MESSAGE_DECHIFFREMENT =
  "Déchiffrement impossible : phrase secrète incorrecte ou fichier altéré.";

const encodeur = new TextEncoder();

export function versOctets(donnees: string | Uint8Array): Uint8Array {
  return typeof donnees === "string" ? encodeur.encode(donnees) : donnees;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

export function octetsVersHex(octets: Uint8Array): string {
  let texte = "";
  for (let i = 0; i < octets.length; i++) texte += HEX[octets[i]!];
  return texte;
}

/** Decodes hexadecimal text; throws on an odd length or a non-hex character. */
export function hexVersOctets(hex: string): Uint8Array {
  if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) {
    throw new Error("Texte hexadécimal invalide.");
  }
  const octets = new Uint8Array(hex.length / 2);
  for (let i = 0; i < octets.length; i++) octets[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return octets;
}

/**
 * Synchronous SHA-256 hex, the same on every platform. The audit journal uses it
 * because it must hash inside a database transaction, which an awaited
 * WebCrypto call would let commit early.
 */
/** HMAC-SHA-256 of the UTF-8 message keyed with the UTF-8 key, as lower-case hex. */
export function hmacSha256Hex(cle: string, message: string): string {
  return octetsVersHex(hmac(sha256, versOctets(cle), versOctets(message)));
}

/**
 * What a phone proves at sign-in for one secret ("pin" or "mot_de_passe"):
 * the HMAC of "quoi\ndefi\nidentifiant" keyed with the PBKDF2 value derived
 * from the secret and the salt. That value itself never leaves the phone.
 */
export function preuveConnexion(
  derive: string,
  quoi: "pin" | "mot_de_passe",
  defi: string,
  identifiant: string,
): string {
  return hmacSha256Hex(derive, `${quoi}\n${defi}\n${identifiant}`);
}

export function sha256HexImmediat(donnees: string | Uint8Array): string {
  return octetsVersHex(sha256(versOctets(donnees)));
}

// Views over their own exact buffer, as WebCrypto wants them.
function tampon(octets: Uint8Array): Uint8Array<ArrayBuffer> {
  return new Uint8Array(octets) as Uint8Array<ArrayBuffer>;
}

function verifierIterations(iterations: number, longueur: number): void {
  if (!Number.isInteger(iterations) || iterations < 1) {
    throw new Error("Nombre d'itérations PBKDF2 invalide.");
  }
  if (!Number.isInteger(longueur) || longueur < 1) {
    throw new Error("Longueur de clé PBKDF2 invalide.");
  }
}

function verifierAes(cle: Uint8Array, iv: Uint8Array): void {
  if (cle.length !== 32) throw new Error("La clé AES-256 doit compter 32 octets.");
  if (iv.length !== 12) throw new Error("Le vecteur d'initialisation doit compter 12 octets.");
}

export function creerServiceCrypto(source: SourceCrypto | undefined): ServiceCrypto {
  const subtle = source?.subtle;
  const aleatoire = source?.getRandomValues?.bind(source);
  const uuidNatif = source?.randomUUID?.bind(source);

  function octetsAleatoires(nombre: number): Uint8Array {
    if (!aleatoire) throw new Error(MESSAGE_SANS_ALEA);
    const octets = new Uint8Array(nombre);
    // getRandomValues fills at most 65 536 bytes per call.
    for (let debut = 0; debut < nombre; debut += 65536) {
      aleatoire(octets.subarray(debut, Math.min(nombre, debut + 65536)));
    }
    return octets;
  }

  function uuidAleatoire(): string {
    if (uuidNatif) return uuidNatif();
    const o = octetsAleatoires(16);
    o[6] = (o[6]! & 0x0f) | 0x40; // version 4
    o[8] = (o[8]! & 0x3f) | 0x80; // RFC 4122 variant
    const h = octetsVersHex(o);
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  }

  async function cleAes(cle: Uint8Array, usage: "encrypt" | "decrypt"): Promise<CryptoKey> {
    if (!subtle) throw new Error(MESSAGE_SANS_AES);
    return subtle.importKey("raw", tampon(cle), { name: "AES-GCM" }, false, [usage]);
  }

  return {
    mode: subtle ? "webcrypto" : "secours",

    async sha256Hex(donnees) {
      const octets = versOctets(donnees);
      if (!subtle) return octetsVersHex(sha256(octets));
      return octetsVersHex(new Uint8Array(await subtle.digest("SHA-256", tampon(octets))));
    },

    async pbkdf2Sha256(secret, sel, iterations = ITERATIONS_PBKDF2, longueur = 32) {
      verifierIterations(iterations, longueur);
      const motDePasse = versOctets(secret);
      if (!subtle) {
        // Our wasm32 PBKDF2 in workers, in rounds that tell how far it is; the
        // script form (which yields to the event loop) only where WebAssembly is missing.
        const suivi = commencerDerivation(iterations * Math.ceil(longueur / 32));
        try {
          if (pbkdf2RapideDisponible()) {
            return await pbkdf2Rapide(motDePasse, sel, iterations, longueur, suivi.avancer);
          }
          const { pbkdf2Async } = await import("@noble/hashes/pbkdf2.js");
          return await pbkdf2Async(sha256, motDePasse, sel, { c: iterations, dkLen: longueur });
        } finally {
          suivi.finir();
        }
      }
      const base = await subtle.importKey("raw", tampon(motDePasse), "PBKDF2", false, [
        "deriveBits",
      ]);
      const bits = await subtle.deriveBits(
        { name: "PBKDF2", hash: "SHA-256", salt: tampon(sel), iterations },
        base,
        longueur * 8,
      );
      return new Uint8Array(bits);
    },

    async chiffrerAesGcm(cle, iv, clair) {
      verifierAes(cle, iv);
      const k = await cleAes(cle, "encrypt");
      const sortie = await subtle!.encrypt(
        { name: "AES-GCM", iv: tampon(iv), tagLength: 128 },
        k,
        tampon(clair),
      );
      return new Uint8Array(sortie);
    },

    async dechiffrerAesGcm(cle, iv, chiffre) {
      verifierAes(cle, iv);
      const k = await cleAes(cle, "decrypt");
      try {
        const sortie = await subtle!.decrypt(
          { name: "AES-GCM", iv: tampon(iv), tagLength: 128 },
          k,
          tampon(chiffre),
        );
        return new Uint8Array(sortie);
      } catch {
        throw new Error(MESSAGE_DECHIFFREMENT);
      }
    },

    octetsAleatoires,
    uuidAleatoire,
  };
}

/** The page's own service: WebCrypto when the context is secure, the fallback otherwise. */
export const serviceCrypto: ServiceCrypto = creerServiceCrypto(
  (globalThis as { crypto?: SourceCrypto }).crypto,
);
