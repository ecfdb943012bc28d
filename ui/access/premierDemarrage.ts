// First start of the principal device: the two-step form, its saved draft (the
// PIN is never written there) and the creation of the owner account with the
// organisation identity and the INITIALISATION audit entry, in one transaction.

import { serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import { enIso, horlogeSysteme, type Horloge } from "../platform/horloge";
import type { Stockage } from "../platform/stockage";
import {
  appliquerPays,
  CLE_IDENTITE,
  identiteParDefaut,
  PAYS,
  trouverPays,
  type Identite,
} from "../store/identite";
import type { Magasin } from "../store/magasin";
import {
  creerSel,
  estPinComplet,
  hacherSecret,
  MESSAGE_PIN_TROP_SIMPLE,
  pinTropSimple,
  type Compte,
} from "./comptes";

export const CLE_BROUILLON = "korvel-assistant-draft-v1";
export const MESSAGE_IDENTIFIANT_OBLIGATOIRE = "L'identifiant Propriétaire est obligatoire.";
export const MESSAGE_PIN_SIX_CHIFFRES = "Le code PIN doit comporter exactement 6 chiffres.";

export interface FormulairePremierDemarrage {
  etape: 1 | 2;
  identifiant: string;
  nomOrganisme: string;
  paysCode: string;
  villeSignature: string;
  signataireNom: string;
  signataireFonction: string;
}

export const FORMULAIRE_INITIAL: Readonly<FormulairePremierDemarrage> = {
  etape: 1,
  identifiant: "proprietaire",
  nomOrganisme: "",
  paysCode: "CG",
  villeSignature: "Brazzaville",
  signataireNom: "",
  signataireFonction: "Le Directeur",
};

const CHAMPS_TEXTE = [
  "identifiant",
  "nomOrganisme",
  "paysCode",
  "villeSignature",
  "signataireNom",
  "signataireFonction",
] as const;

/** The form as the draft restores it: every field of the right type is taken. */
export function lireBrouillon(stockage: Stockage): FormulairePremierDemarrage {
  const formulaire: FormulairePremierDemarrage = { ...FORMULAIRE_INITIAL };
  let brouillon: unknown;
  try {
    brouillon = JSON.parse(stockage.lire(CLE_BROUILLON) ?? "null");
  } catch {
    return formulaire;
  }
  if (typeof brouillon !== "object" || brouillon === null) return formulaire;
  const b = brouillon as Record<string, unknown>;
  if (b.etape === 1 || b.etape === 2) formulaire.etape = b.etape;
  for (const champ of CHAMPS_TEXTE) {
    const valeur = b[champ];
    if (typeof valeur === "string") formulaire[champ] = valeur;
  }
  // A country the list does not offer would show one country and store another.
  if (!PAYS.some((p) => p.code === formulaire.paysCode)) {
    formulaire.paysCode = FORMULAIRE_INITIAL.paysCode;
  }
  return formulaire;
}

export function ecrireBrouillon(stockage: Stockage, formulaire: FormulairePremierDemarrage): void {
  const { etape, identifiant, nomOrganisme, paysCode, villeSignature } = formulaire;
  const { signataireNom, signataireFonction } = formulaire;
  stockage.ecrire(
    CLE_BROUILLON,
    JSON.stringify({
      etape,
      identifiant,
      nomOrganisme,
      paysCode,
      villeSignature,
      signataireNom,
      signataireFonction,
    }),
  );
}

export const MESSAGE_PIN_ETAPE_1 =
  "Saisissez votre code PIN de 6 chiffres à l'étape 1 : il n'est jamais conservé entre deux ouvertures.";

/**
 * What a refused submission shows, and on which step: the identifier and the
 * PIN live on step 1, so a submission from step 2 (a reload there forgets the
 * PIN, which is never kept) goes back to step 1 with a word saying why.
 */
export function refusSoumission(
  formulaire: FormulairePremierDemarrage,
  pin: string,
): { message: string; etape: 1 | 2; champ: "identifiant" | "pin" } | null {
  const message = validerPremierDemarrage(formulaire, pin);
  if (message === null) return null;
  const champ = message === MESSAGE_IDENTIFIANT_OBLIGATOIRE ? "identifiant" : "pin";
  if (formulaire.etape === 2 && champ === "pin" && pin === "") {
    return { message: MESSAGE_PIN_ETAPE_1, etape: 1, champ };
  }
  return { message, etape: 1, champ };
}

/** The first message the submission shows, or null when the form is accepted. */
export function validerPremierDemarrage(
  formulaire: FormulairePremierDemarrage,
  pin: string,
): string | null {
  if (!formulaire.identifiant.trim()) return MESSAGE_IDENTIFIANT_OBLIGATOIRE;
  if (!estPinComplet(pin)) return MESSAGE_PIN_SIX_CHIFFRES;
  if (pinTropSimple(pin)) return MESSAGE_PIN_TROP_SIMPLE;
  return null;
}

export function identiteDuFormulaire(formulaire: FormulairePremierDemarrage): Identite {
  const pays = trouverPays(formulaire.paysCode);
  return {
    ...appliquerPays(identiteParDefaut(), pays.code),
    nomOrganisme: formulaire.nomOrganisme.trim() || "Mon Entreprise",
    niveaux: [],
    villeSignature: formulaire.villeSignature.trim() || "Brazzaville",
    signataireTitre: "",
    signataireNom: formulaire.signataireNom.trim(),
    signataireFonction: formulaire.signataireFonction.trim() || "Le Responsable",
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
  };
}

export interface OutilsCreation {
  horloge?: Horloge;
  crypto?: ServiceCrypto;
  hacher?: (secret: string, selHex: string) => Promise<string>;
}

/**
 * Creates the owner: account, identity and audit entry commit together, so a
 * failure leaves the device exactly as it was (still on its first start).
 */
export async function creerProprietaire(
  magasin: Magasin,
  formulaire: FormulairePremierDemarrage,
  pin: string,
  outils: OutilsCreation = {},
): Promise<{ compte: Compte; identite: Identite }> {
  const message = validerPremierDemarrage(formulaire, pin);
  if (message) throw new Error(message);
  const crypto = outils.crypto ?? serviceCrypto;
  const horloge = outils.horloge ?? horlogeSysteme;
  const hacher = outils.hacher ?? ((s: string, sel: string) => hacherSecret(s, sel));
  const identifiant = formulaire.identifiant.trim();
  const identite = identiteDuFormulaire(formulaire);
  const sel = creerSel(crypto);
  const pinHash = await hacher(pin, sel);
  const compte: Compte = {
    id: crypto.uuidAleatoire(),
    identifiant,
    nom_affiche: identifiant,
    nom_complet: identite.signataireNom || identifiant,
    role: "proprietaire",
    sel_hex: sel,
    pin_hash_hex: pinHash,
    actif: true,
    cree_le: enIso(horloge()),
  };
  await magasin.ecrireAvecJournal(["comptes", "parametres"], async (tx, journaliser) => {
    await tx.objectStore("comptes").add(compte);
    await tx.objectStore("parametres").put({ cle: CLE_IDENTITE, valeur: identite });
    await journaliser(identifiant, "INITIALISATION", "appareil_maitre", identite.nomOrganisme);
  });
  return { compte, identite };
}
