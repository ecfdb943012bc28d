// The join screen's rules: the invitation code, the answer of the principal,
// and the sign-in checks in their fixed order. No DOM here.

import { MESSAGE_PIN_TROP_SIMPLE, pinTropSimple } from "../access/comptes";
import type { ReponseRejoindre, ReponseSel } from "./secondaire";

export const SOUS_TITRE_RESEAU = "Réseau Wi-Fi local de l'équipe";
export const MESSAGE_CODE_INCOMPLET =
  "Saisissez le code d'invitation à 6 chiffres fourni par le Propriétaire.";
export const MESSAGE_CODE_RESEAU =
  "Impossible de joindre l'appareil maître sur le réseau Wi-Fi local.";
export const MESSAGE_CODE_REFUSE = "Code d'invitation refusé par l'appareil maître.";
export const MESSAGE_ID_VIDE = "Saisissez votre identifiant collaborateur.";
export const MESSAGE_PIN_VIDE = "Saisissez votre code PIN à 6 chiffres.";
export const MESSAGE_COMPTE_INTROUVABLE = "Compte collaborateur introuvable sur l'appareil maître.";
export const MESSAGE_PREMIER_ACCES_DETECTE =
  "Premier accès détecté : définissez votre nouveau mot de passe personnel et votre nouveau PIN à 6 chiffres ci-dessous.";
export const MESSAGE_MDP_VIDE = "Saisissez votre mot de passe.";
export const MESSAGE_NOUVEAU_MDP_COURT =
  "Votre nouveau mot de passe personnel doit contenir au moins 6 caractères.";
export const MESSAGE_CONFIRMATION_MDP =
  "La confirmation du nouveau mot de passe ne correspond pas.";
export const MESSAGE_MDP_IDENTIQUE =
  "Choisissez un mot de passe différent du mot de passe initial.";
export const MESSAGE_NOUVEAU_PIN =
  "Votre nouveau PIN personnel doit comporter exactement 6 chiffres.";
export const MESSAGE_CONFIRMATION_PIN = "La confirmation du nouveau PIN ne correspond pas.";
export const MESSAGE_PIN_IDENTIQUE = "Choisissez un PIN personnel différent du PIN initial.";
export const MESSAGE_CONNEXION_REFUSEE = "Connexion refusée par l'appareil maître.";
export const MESSAGE_CONNEXION_RESEAU =
  "Erreur de communication avec l'appareil maître sur le Wi-Fi local.";

/** What the sign-in tab knows of the account before signing in. */
export interface CompteConnu {
  identifiant: string;
  nom: string;
  sel: string;
  aMotDePasse: boolean;
  premierAcces: boolean;
  /** The validated invitation code, empty on a direct sign-in. */
  code: string;
}

export const estCodeComplet = (code: string) => /^\d{6}$/.test(code);

/** The answer to an invitation code: the account to sign in with, or the message. */
export function lireInvitation(
  code: string,
  r: ReponseRejoindre,
): { ok: true; compte: CompteConnu; information: string } | { ok: false; message: string } {
  if (r.reseau) return { ok: false, message: MESSAGE_CODE_RESEAU };
  if (!r.ok || !r.identifiant || !r.sel_hex) {
    return { ok: false, message: r.erreur ?? MESSAGE_CODE_REFUSE };
  }
  const compte: CompteConnu = {
    identifiant: r.identifiant,
    nom: r.nom_complet || r.identifiant,
    sel: r.sel_hex,
    aMotDePasse: r.a_mot_de_passe === true,
    premierAcces: r.premier_acces === true,
    code,
  };
  const information = compte.premierAcces
    ? `Invitation validée pour ${compte.nom}. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.`
    : `Invitation validée pour ${compte.nom}. Saisissez vos identifiants.`;
  return { ok: true, compte, information };
}

export interface SaisieConnexion {
  identifiant: string;
  pin: string;
  motDePasse: string;
  nouveauMotDePasse: string;
  confirmationMotDePasse: string;
  nouveauPin: string;
  confirmationPin: string;
}

/** Checks made before any salt is known: identifier and PIN. */
export function verifierDebut(s: SaisieConnexion): string | null {
  if (s.identifiant.trim().toLowerCase() === "") return MESSAGE_ID_VIDE;
  if (!/^\d{6}$/.test(s.pin)) return MESSAGE_PIN_VIDE;
  return null;
}

/** The answer of a salt lookup on a direct sign-in. */
export function lireSel(
  identifiant: string,
  r: ReponseSel,
  s: SaisieConnexion,
): { ok: true; compte: CompteConnu; arret?: string } | { ok: false; message: string } {
  if (r.reseau) return { ok: false, message: MESSAGE_CONNEXION_RESEAU };
  if (!r.ok || !r.sel_hex) return { ok: false, message: r.erreur ?? MESSAGE_COMPTE_INTROUVABLE };
  const compte: CompteConnu = {
    identifiant: identifiant.trim().toLowerCase(),
    nom: "",
    sel: r.sel_hex,
    aMotDePasse: r.a_mot_de_passe === true,
    premierAcces: r.premier_acces === true,
    code: "",
  };
  if (compte.premierAcces && (s.nouveauMotDePasse === "" || s.nouveauPin === "")) {
    return { ok: true, compte, arret: MESSAGE_PREMIER_ACCES_DETECTE };
  }
  return { ok: true, compte };
}

/** Checks made once the account is known (password, then the first-access block). */
export function verifierSuite(s: SaisieConnexion, c: CompteConnu): string | null {
  if (c.aMotDePasse && s.motDePasse === "") return MESSAGE_MDP_VIDE;
  if (!c.premierAcces) return null;
  if (s.nouveauMotDePasse.length < 6) return MESSAGE_NOUVEAU_MDP_COURT;
  if (s.confirmationMotDePasse !== s.nouveauMotDePasse) return MESSAGE_CONFIRMATION_MDP;
  if (c.aMotDePasse && s.nouveauMotDePasse === s.motDePasse) return MESSAGE_MDP_IDENTIQUE;
  if (!/^\d{6}$/.test(s.nouveauPin)) return MESSAGE_NOUVEAU_PIN;
  if (s.confirmationPin !== s.nouveauPin) return MESSAGE_CONFIRMATION_PIN;
  if (s.nouveauPin === s.pin) return MESSAGE_PIN_IDENTIQUE;
  if (pinTropSimple(s.nouveauPin)) return MESSAGE_PIN_TROP_SIMPLE;
  return null;
}

/** The message for a refused sign-in answer. */
export function messageConnexion(r: {
  ok: boolean;
  token?: string;
  compte?: unknown;
  erreur?: string;
  reseau?: boolean;
}): string | null {
  if (r.reseau) return MESSAGE_CONNEXION_RESEAU;
  if (!r.ok || !r.token || !r.compte) return r.erreur ?? MESSAGE_CONNEXION_REFUSEE;
  return null;
}
