// Collaborators and their invitations: the account a collaborator signs in
// with, the short-lived invitation (six-digit code, link, QR code, WhatsApp
// message), the check of a code on this device and the revoke/reactivate toggle.

import { enIso } from "../platform/horloge";
import { dansTransaction, type TransactionEcriture } from "../store/base";
import type { Magasin } from "../store/magasin";
import {
  creerSel,
  estPinComplet,
  filtrerPin,
  hacherSecret,
  identifiantNormalise,
  MESSAGE_PIN_TROP_SIMPLE,
  pinTropSimple,
  type Compte,
} from "./comptes";
import { estObjet } from "../outils/json";

export const CLE_INVITATIONS = "invitations_equipe";
export const DUREE_INVITATION_MS = 15 * 60 * 1000;
export const MAX_INVITATIONS = 30;
export const NOM_APPLICATION_INVITATION = "KORVEL Lustrado";
export const CHEMIN_INVITATION = "/rejoindre-equipe?invite=";

export type StatutInvitation = "active" | "consommee" | "annulee" | string;

export interface Invitation {
  code: string;
  collaborateur_id: string;
  identifiant: string;
  nom_complet: string;
  telephone_whatsapp: string;
  lien_local: string;
  cree_le: string;
  expire_le: string;
  expire_le_ms: number;
  statut: StatutInvitation;
}

/** A 32-bit random number as a six-digit code: 1 000 123 gives "000123". */
export const codeInvitation = (aleatoire32: number) =>
  String((aleatoire32 >>> 0) % 1_000_000).padStart(6, "0");

/** The base address without trailing slashes, then the path and the code. */
export const lienInvitation = (base: string, code: string) =>
  `${base.replace(/\/+$/, "")}${CHEMIN_INVITATION}${code}`;

/**
 * The code of what was typed or pasted into a code field: the invitation link
 * (or the whole message holding it) gives its own code, never the first six
 * digits of its address; anything else keeps its digits, six at most.
 */
export function codeInvitationSaisi(texte: string): string {
  const lien = /[?&]invite=([0-9]{6})(?![0-9])/.exec(texte);
  return lien ? lien[1]! : filtrerPin(texte);
}

export interface SourceInvitation {
  collaborateur_id: string;
  identifiant: string;
  nom_complet: string;
  telephone_whatsapp: string;
  base: string;
}

export function faireInvitation(
  s: SourceInvitation,
  maintenant: number,
  aleatoire32: number,
): Invitation {
  const code = codeInvitation(aleatoire32);
  const expire = maintenant + DUREE_INVITATION_MS;
  return {
    code,
    collaborateur_id: s.collaborateur_id,
    identifiant: s.identifiant,
    nom_complet: s.nom_complet,
    telephone_whatsapp: s.telephone_whatsapp,
    lien_local: lienInvitation(s.base, code),
    cree_le: enIso(maintenant),
    expire_le: enIso(expire),
    expire_le_ms: expire,
    statut: "active",
  };
}

/** The new one first, the 30 newest kept. */
export const ajouterInvitation = (liste: readonly Invitation[], nouvelle: Invitation) =>
  [nouvelle, ...liste].slice(0, MAX_INVITATIONS);

export const REFUS_ANNULEE = "Cette invitation a été annulée.";
export const REFUS_UTILISEE = "Cette invitation a déjà été utilisée.";
export const REFUS_EXPIREE =
  "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.";
export const REFUS_CODE = "Code d'invitation incorrect.";

/** The checks in their fixed order; null when the invitation is valid. */
export function validerInvitation(
  inv: Pick<Invitation, "statut" | "expire_le" | "code">,
  code: string,
  maintenant: number,
): string | null {
  if (inv.statut === "annulee") return REFUS_ANNULEE;
  if (inv.statut === "consommee") return REFUS_UTILISEE;
  const expire = Date.parse(inv.expire_le);
  if (!Number.isFinite(expire) || maintenant > expire) return REFUS_EXPIREE;
  if (inv.code !== code.trim()) return REFUS_CODE;
  return null;
}

/** "14:05": the expiry in the device's local time. */
export const heureLocale = (iso: string) =>
  new Date(iso).toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit" });

export const RESEAU_PAR_DEFAUT = "le réseau Wi-Fi de l'équipe";

/** The 18-line WhatsApp message, bold with asterisks. */
export function messageInvitation(
  inv: Pick<Invitation, "nom_complet" | "lien_local" | "code" | "expire_le" | "identifiant">,
  nomWifi: string,
  nomProprietaire: string,
  nomApplication: string = NOM_APPLICATION_INVITATION,
  heure: (iso: string) => string = heureLocale,
): string {
  return [
    "*KORVEL | Invitation à rejoindre l'équipe*",
    "",
    `Bonjour *${inv.nom_complet}*,`,
    "",
    `Votre accès collaborateur à *${nomApplication}* est prêt.`,
    "",
    "*1. Rejoignez le Wi-Fi de l'équipe*",
    `Connectez votre appareil à ${nomWifi.trim() || RESEAU_PAR_DEFAUT}. L'appareil maître doit être allumé et le partage local actif.`,
    "",
    "*2. Ouvrez votre invitation*",
    inv.lien_local,
    `Code d'invitation : *${inv.code}*`,
    `Valable jusqu'à *${heure(inv.expire_le)}*, soit 15 minutes après sa génération.`,
    "",
    "*3. Connectez-vous à votre compte*",
    `Sur « Rejoindre l'équipe », saisissez le code d'invitation. Sur « Connexion collaborateur », utilisez votre identifiant *${inv.identifiant}*, votre mot de passe et votre PIN personnel à six chiffres.`,
    "",
    `Si votre invitation a expiré, demandez-en une nouvelle à ${nomProprietaire}.`,
  ].join("\n");
}

// ---------------------------------------------------------------- stored list

/** The stored list, or null when none is stored; entries that are not objects are left out. */
export async function lireInvitations(magasin: Magasin): Promise<Invitation[] | null> {
  const v = await magasin.lireMeta(CLE_INVITATIONS);
  return Array.isArray(v) ? (v.filter(estObjet) as unknown as Invitation[]) : null;
}

/**
 * The list as stored when the transaction reads it (a pull may have marked an
 * invitation used since the screen read it), else the one in memory.
 */
async function listeStockee(
  tx: TransactionEcriture,
  enMemoire: readonly Invitation[],
): Promise<Invitation[]> {
  const v = (
    (await tx.objectStore("meta").get(CLE_INVITATIONS)) as { valeur?: unknown } | undefined
  )?.valeur;
  return Array.isArray(v) ? (v.filter(estObjet) as unknown as Invitation[]) : [...enMemoire];
}

/** Puts a new invitation at the head of the stored list; returns the list written. */
export async function enregistrerInvitation(
  magasin: Magasin,
  nouvelle: Invitation,
  enMemoire: readonly Invitation[],
): Promise<Invitation[]> {
  let liste: Invitation[] = [];
  await dansTransaction(magasin.base, ["meta"], async (tx) => {
    liste = ajouterInvitation(await listeStockee(tx, enMemoire), nouvelle);
    await tx.objectStore("meta").put({ cle: CLE_INVITATIONS, valeur: liste });
  });
  return liste;
}

/** Each invitation with `expire_le_ms` filled from `expire_le` when missing. */
export function avecExpirationMs(liste: readonly Invitation[]): Invitation[] {
  return liste.map((i) =>
    typeof i.expire_le_ms === "number" ? i : { ...i, expire_le_ms: Date.parse(i.expire_le) },
  );
}

// ---------------------------------------------------------------- collaborators

export interface FormulaireCollaborateur {
  nomComplet: string;
  identifiant: string;
  motDePasse: string;
  pin: string;
  role: string;
  telephone: string;
}

export const MESSAGE_CHAMPS_COLLABORATEUR =
  "Saisissez le nom complet, l'identifiant, un mot de passe initial (6 caractères min.) et un PIN initial à 6 chiffres.";
export const MESSAGE_IDENTIFIANT_EXISTANT = "Cet identifiant existe déjà sur cet appareil.";

/**
 * A whole international number pasted or typed after the country code the
 * form starts with ("+242 " then "+242 06 123 45 67") keeps its own code,
 * once; any other text comes back unchanged.
 */
export function sansIndicatifEnDouble(texte: string): string {
  const colle = /^\s*\+[0-9]{1,3}\s*((?:\+|00)[0-9].*)$/.exec(texte);
  return colle ? colle[1]! : texte;
}

/**
 * The WhatsApp number as stored: the country code left alone is no number
 * (an invitation then goes to the contact number, never to "242").
 */
export function numeroWhatsAppSaisi(texte: string): string {
  const net = sansIndicatifEnDouble(texte).trim();
  return /^\+[0-9]{1,3}$/.test(net) ? "" : net;
}

/** The checks of the creation form, in order; null when it can be created. */
export function verifierFormulaire(
  f: FormulaireCollaborateur,
  comptes: readonly Compte[],
): string | null {
  if (
    !f.nomComplet.trim() ||
    !f.identifiant.trim() ||
    f.motDePasse.length < 6 ||
    !estPinComplet(f.pin)
  )
    return MESSAGE_CHAMPS_COLLABORATEUR;
  const id = identifiantNormalise(f.identifiant);
  if (comptes.some((c) => identifiantNormalise(c.identifiant) === id))
    return MESSAGE_IDENTIFIANT_EXISTANT;
  return null;
}

export interface OutilsEquipe {
  horloge: () => number;
  uuid: () => string;
  aleatoire32: () => number;
  hacher?: (secret: string, sel: string) => Promise<string>;
  sel?: () => string;
}

/**
 * Writes the collaborator's account with its audit entry, then its first
 * invitation at the head of the stored list. Returns both and the new list.
 */
export async function creerCollaborateur(
  magasin: Magasin,
  f: FormulaireCollaborateur,
  invitations: readonly Invitation[],
  auteur: string,
  base: string,
  outils: OutilsEquipe,
): Promise<{ compte: Compte; invitation: Invitation; invitations: Invitation[] }> {
  const sel = (outils.sel ?? creerSel)();
  const hacher = outils.hacher ?? hacherSecret;
  const [pinHash, mdpHash] = await Promise.all([hacher(f.pin, sel), hacher(f.motDePasse, sel)]);
  const maintenant = outils.horloge();
  const identifiant = identifiantNormalise(f.identifiant);
  const compte: Compte = {
    id: outils.uuid(),
    identifiant,
    nom_affiche: identifiant,
    nom_complet: f.nomComplet.trim(),
    role: f.role,
    sel_hex: sel,
    pin_hash_hex: pinHash,
    mot_de_passe_hash_hex: mdpHash,
    actif: true,
    premier_acces: true,
    telephone_whatsapp: numeroWhatsAppSaisi(f.telephone),
    cree_le: enIso(maintenant),
  };
  const invitation = faireInvitation(
    {
      collaborateur_id: compte.id,
      identifiant,
      nom_complet: compte.nom_complet,
      telephone_whatsapp: compte.telephone_whatsapp ?? "",
      base,
    },
    maintenant,
    outils.aleatoire32(),
  );
  let liste: Invitation[] = [];
  await magasin.ecrireAvecJournal(["comptes", "meta"], async (tx, journaliser) => {
    liste = ajouterInvitation(await listeStockee(tx, invitations), invitation);
    await tx.objectStore("comptes").put(compte);
    await tx.objectStore("meta").put({ cle: CLE_INVITATIONS, valeur: liste });
    await journaliser(auteur || "proprietaire", "AJOUT_COLLABORATEUR", identifiant, f.role);
  });
  return { compte, invitation, invitations: liste };
}

export const messageCollaborateurCree = (code: string) =>
  `Collaborateur créé (premier accès protégé). Invitation ${code} valable 15 minutes prête.`;
export const messageNouvelleInvitation = (nom: string, code: string) =>
  `Nouvelle invitation 15 minutes générée pour ${nom} : code ${code}.`;

/** A new invitation for an existing account; no audit entry, earlier invitations left as they are. */
export function nouvelleInvitation(
  compte: Compte,
  base: string,
  maintenant: number,
  aleatoire32: number,
): Invitation {
  return faireInvitation(
    {
      collaborateur_id: compte.id,
      identifiant: compte.identifiant,
      nom_complet: compte.nom_complet,
      telephone_whatsapp: compte.telephone_whatsapp ?? "",
      base,
    },
    maintenant,
    aleatoire32,
  );
}

export const MESSAGE_CODE_A_SAISIR = "Saisissez le code d'invitation à 6 chiffres.";
export const MESSAGE_CODE_INTROUVABLE =
  "Aucun code d'invitation correspondant trouvé sur cet appareil maître.";

export type ResultatVerificationCode =
  { ok: false; message: string } | { ok: true; message: string; invitations: Invitation[] };

/** Checks a typed code against the list; when valid, marks it used and writes its audit entry. */
export async function verifierCodeInvitation(
  magasin: Magasin,
  invitations: readonly Invitation[],
  saisi: string,
  maintenant: number,
): Promise<ResultatVerificationCode> {
  const code = saisi.trim();
  if (!/^\d{6}$/.test(code)) return { ok: false, message: MESSAGE_CODE_A_SAISIR };
  const index = invitations.findIndex((i) => i.code === code);
  const inv = invitations[index];
  if (!inv) return { ok: false, message: MESSAGE_CODE_INTROUVABLE };
  const refus = validerInvitation(inv, code, maintenant);
  if (refus !== null) return { ok: false, message: refus || "Code refusé." };
  let liste: Invitation[] = [];
  await magasin.ecrireAvecJournal(["meta"], async (tx, journaliser) => {
    liste = (await listeStockee(tx, invitations)).map((i) =>
      i.code === code ? { ...i, statut: "consommee" } : i,
    );
    await tx.objectStore("meta").put({ cle: CLE_INVITATIONS, valeur: liste });
    await journaliser(inv.identifiant, "INVITATION_VALIDEE", code, "15min_ok");
  });
  return {
    ok: true,
    invitations: liste,
    message: `Invitation ${code} vérifiée et validée pour ${inv.nom_complet} (${inv.identifiant}). Ce collaborateur peut se connecter.`,
  };
}

/**
 * Flips `actif` of a collaborator (never the owner) as the screen shows it,
 * with its audit entry; returns the message. Only `actif` is written, over the
 * stored account: credentials a first access set since the screen read the
 * list stay.
 */
export async function basculerCompte(
  magasin: Magasin,
  compte: Compte,
  auteur: string,
): Promise<{ compte: Compte; message: string } | null> {
  if (compte.role === "proprietaire") return null;
  const actif = !(compte.actif === true);
  let modifie: Compte = { ...compte, actif };
  await magasin.ecrireAvecJournal(["comptes"], async (tx, journaliser) => {
    const stocke = (await tx.objectStore("comptes").get(compte.id)) as Compte | undefined;
    modifie = { ...(stocke ?? compte), actif };
    await tx.objectStore("comptes").put(modifie);
    await journaliser(
      auteur || "proprietaire",
      modifie.actif ? "REACTIVATION_COLLAB" : "REVOCATION_COLLAB",
      compte.identifiant,
      compte.role,
    );
  });
  return {
    compte: modifie,
    message: modifie.actif
      ? `Compte ${compte.identifiant} réactivé.`
      : `Accès de ${compte.identifiant} révoqué immédiatement.`,
  };
}

/** The temporary PIN and password the owner gives at a reset. */
export interface NouveauxAcces {
  pin: string;
  motDePasse: string;
}

export const MESSAGE_CHAMPS_REINITIALISATION =
  "Saisissez un mot de passe provisoire (6 caractères ou plus) et un PIN provisoire à 6 chiffres.";

/** The checks of the reset form, in order; null when the reset can go ahead. */
export function verifierNouveauxAcces(a: NouveauxAcces): string | null {
  if (a.motDePasse.length < 6 || !estPinComplet(a.pin)) return MESSAGE_CHAMPS_REINITIALISATION;
  if (pinTropSimple(a.pin)) return MESSAGE_PIN_TROP_SIMPLE;
  return null;
}

export const messageAccesReinitialises = (nom: string, code: string) =>
  `Accès de ${nom} réinitialisés : PIN et mot de passe provisoires à personnaliser au premier accès. Invitation ${code} valable 15 minutes prête.`;

/**
 * "Réinitialiser les accès": a new salt with the temporary PIN and password,
 * the account back to its first access, and a new invitation at the head of
 * the stored list, in one transaction with the audit entry. The stored
 * account is read inside it, so fields changed since the screen read the list
 * stay. Never the owner's account.
 */
export async function reinitialiserAcces(
  magasin: Magasin,
  compte: Compte,
  acces: NouveauxAcces,
  invitations: readonly Invitation[],
  auteur: string,
  base: string,
  outils: OutilsEquipe,
): Promise<{ compte: Compte; invitation: Invitation; invitations: Invitation[] } | null> {
  if (compte.role === "proprietaire") return null;
  const sel = (outils.sel ?? creerSel)();
  const hacher = outils.hacher ?? hacherSecret;
  const [pinHash, mdpHash] = await Promise.all([
    hacher(acces.pin, sel),
    hacher(acces.motDePasse, sel),
  ]);
  const invitation = nouvelleInvitation(compte, base, outils.horloge(), outils.aleatoire32());
  let modifie: Compte = compte;
  let liste: Invitation[] = [];
  await magasin.ecrireAvecJournal(["comptes", "meta"], async (tx, journaliser) => {
    const stocke = (await tx.objectStore("comptes").get(compte.id)) as Compte | undefined;
    modifie = {
      ...(stocke ?? compte),
      sel_hex: sel,
      pin_hash_hex: pinHash,
      mot_de_passe_hash_hex: mdpHash,
      premier_acces: true,
    };
    liste = ajouterInvitation(await listeStockee(tx, invitations), invitation);
    await tx.objectStore("comptes").put(modifie);
    await tx.objectStore("meta").put({ cle: CLE_INVITATIONS, valeur: liste });
    await journaliser(
      auteur || "proprietaire",
      "REINITIALISATION_ACCES",
      compte.identifiant,
      invitation.code,
    );
  });
  return { compte: modifie, invitation, invitations: liste };
}
