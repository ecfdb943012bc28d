// Accounts and credentials: the account record, the one hashing rule for PINs
// and passwords, and the unlock check of the principal device.

import { octetsVersHex, hexVersOctets, serviceCrypto, ITERATIONS_PBKDF2 } from "../platform/crypto";
import type { ServiceCrypto } from "../platform/crypto";
import type { Base } from "../store/base";

export interface Compte {
  id: string;
  identifiant: string;
  nom_affiche: string;
  nom_complet: string;
  role: string;
  sel_hex: string;
  pin_hash_hex: string;
  mot_de_passe_hash_hex?: string;
  actif: boolean;
  premier_acces?: boolean;
  telephone_whatsapp?: string;
  cree_le: string;
}

export const MESSAGE_IDENTIFIANT_VIDE = "Sélectionnez ou saisissez votre identifiant.";
export const MESSAGE_PIN_INCOMPLET = "Saisissez votre code PIN personnel à 6 chiffres.";
export const MESSAGE_IDENTIFIANT_INCONNU = "Identifiant introuvable sur cet appareil.";
export const MESSAGE_COMPTE_REVOQUE = "Ce compte a été révoqué par le Propriétaire.";
export const MESSAGE_PIN_INCORRECT = "Code PIN incorrect. Veuillez réessayer.";
export const MESSAGE_PIN_TROP_SIMPLE =
  "Ce code PIN est trop facile à deviner (comme 000000, 111111, 123456 ou 121212) : choisissez-en un autre.";

/**
 * A PIN a stranger tries first: one digit repeated, digits that follow each
 * other up or down, or a block of two or three digits repeated.
 */
export function pinTropSimple(pin: string): boolean {
  if (!/^\d{6}$/.test(pin)) return false;
  const chiffres = [...pin].map(Number);
  const pas = chiffres.slice(1).map((c, i) => c - chiffres[i]!);
  if (pas.every((p) => p === pas[0]) && Math.abs(pas[0]!) <= 1) return true;
  return pin.slice(0, 2).repeat(3) === pin || pin.slice(0, 3).repeat(2) === pin;
}

/**
 * PBKDF2-HMAC-SHA-256 of the secret as typed (UTF-8, no trimming), salted with
 * the account's 16 bytes, 600 000 iterations, 32 bytes out as lower-case hex.
 */
export async function hacherSecret(
  secret: string,
  selHex: string,
  iterations: number = ITERATIONS_PBKDF2,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<string> {
  const cle = await crypto.pbkdf2Sha256(secret, hexVersOctets(selHex), iterations, 32);
  return octetsVersHex(cle);
}

/** 16 random bytes as 32 lower-case hexadecimal characters. */
export function creerSel(crypto: ServiceCrypto = serviceCrypto): string {
  return octetsVersHex(crypto.octetsAleatoires(16));
}

/** What a PIN field keeps of the typed text: the digits, at most six. */
export function filtrerPin(texte: string): string {
  return texte.replace(/\D/g, "").slice(0, 6);
}

export const estPinComplet = (pin: string) => /^\d{6}$/.test(pin);

/** Form used for every lookup of a login name. */
export const identifiantNormalise = (identifiant: string) => identifiant.trim().toLowerCase();

/** Every account, in storage order. Rows that are not account objects are left out. */
export async function lireComptes(base: Base): Promise<Compte[]> {
  const lignes = (await base.getAll("comptes")) as unknown[];
  return lignes.filter(
    (c): c is Compte =>
      typeof c === "object" &&
      c !== null &&
      typeof (c as Compte).id === "string" &&
      typeof (c as Compte).identifiant === "string",
  );
}

export const estActif = (compte: Compte) => compte.actif === true;

export function trouverCompte(comptes: readonly Compte[], identifiant: string): Compte | undefined {
  const cherche = identifiantNormalise(identifiant);
  return comptes.find((c) => identifiantNormalise(c.identifiant) === cherche);
}

/** The account proposed first on the unlock screen: the first active one, else the first. */
export function compteParDefaut(comptes: readonly Compte[]): Compte | undefined {
  return comptes.find(estActif) ?? comptes[0];
}

/** "Nom complet (identifiant)", as the account list of the unlock screen shows it. */
export const libelleCompte = (compte: Compte) =>
  `${compte.nom_complet || compte.identifiant} (${compte.identifiant})`;

export type ResultatDeverrouillage =
  { ok: true; compte: Compte } | { ok: false; message: string; viderPin: boolean };

/**
 * The unlock check, in its fixed order. A wrong PIN leaves no trace: no counter,
 * no delay beyond the hash itself.
 */
export async function verifierDeverrouillage(
  comptes: readonly Compte[],
  identifiant: string,
  pin: string,
  hacher: (secret: string, selHex: string) => Promise<string> = hacherSecret,
): Promise<ResultatDeverrouillage> {
  if (!identifiantNormalise(identifiant)) {
    return { ok: false, message: MESSAGE_IDENTIFIANT_VIDE, viderPin: false };
  }
  if (!estPinComplet(pin)) return { ok: false, message: MESSAGE_PIN_INCOMPLET, viderPin: false };
  const compte = trouverCompte(comptes, identifiant);
  if (!compte) return { ok: false, message: MESSAGE_IDENTIFIANT_INCONNU, viderPin: false };
  if (!estActif(compte)) return { ok: false, message: MESSAGE_COMPTE_REVOQUE, viderPin: false };
  let calcule = "";
  try {
    calcule = await hacher(pin, compte.sel_hex);
  } catch {
    // an unreadable salt can never match
  }
  if (!calcule || calcule !== compte.pin_hash_hex) {
    return { ok: false, message: MESSAGE_PIN_INCORRECT, viderPin: true };
  }
  return { ok: true, compte };
}
