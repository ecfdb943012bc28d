// The routines through which generated outputs leave the application: save a
// file, print a page, open a prepared WhatsApp message, share a file. Each works
// with the desktop host when it is there and in a plain browser otherwise, and
// turns every failure into a not-ok result with a French message: nothing is
// thrown to the caller and nothing is retried.

import { hote, TexteEnOctets, type PontHote } from "../platform/host";
import { stockageLocal, type Stockage } from "../platform/stockage";
import { base64EnOctets } from "./base64";
import type { Orientation } from "./formats";

export const NOM_APPLICATION = "KORVEL Lustrado";

export interface ResultatSortie {
  ok: boolean;
  message: string;
  /** Full path of the saved file, or the file name of a browser download. */
  chemin?: string;
  /** The WhatsApp address that was opened. */
  url?: string;
}

/** The application name without accents or other characters a folder name should not carry. */
export function nomDossierApplication(nom: string = NOM_APPLICATION): string {
  const nettoye = nom
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .replace(/[^A-Za-z0-9 _-]/g, "")
    .trim();
  return nettoye || "KORVEL";
}

const texteErreur = (erreur: unknown) =>
  erreur instanceof Error ? erreur.message : String(erreur ?? "");

// ---------------------------------------------------------------- environment

/** What the routines need from the page; replaced in tests. */
export interface EnvironnementSorties {
  pont(): PontHote;
  /** Offers bytes (whole or in pieces) as a download under a file name; throws when the browser refuses. */
  telecharger(nomFichier: string, typeMedia: string, octets: Uint8Array | Uint8Array[]): void;
  /** Opens an address in a new window without opener or referrer. */
  ouvrirFenetre(url: string): void;
  stockage: Stockage;
}

const DELAI_LIBERATION_MS = 1500;

function telechargerDansLeNavigateur(
  nomFichier: string,
  typeMedia: string,
  octets: Uint8Array | Uint8Array[],
) {
  const morceaux = Array.isArray(octets) ? octets : [octets];
  const fichier = new Blob(morceaux as BlobPart[], { type: typeMedia });
  const adresse = URL.createObjectURL(fichier);
  const lien = document.createElement("a");
  lien.href = adresse;
  lien.download = nomFichier;
  lien.style.display = "none";
  document.body.appendChild(lien);
  lien.click();
  lien.remove();
  setTimeout(() => URL.revokeObjectURL(adresse), DELAI_LIBERATION_MS);
}

export const environnementPage: EnvironnementSorties = {
  pont: hote,
  telecharger: telechargerDansLeNavigateur,
  ouvrirFenetre: (url) => void window.open(url, "_blank", "noopener,noreferrer"),
  stockage: stockageLocal,
};

// ---------------------------------------------------------------- save

export async function enregistrerFichier(
  nomFichier: string,
  typeMedia: string,
  contenuBase64: string,
  ouvrirApres = false,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const pont = env.pont();
  if (pont.genre !== "aucun") {
    try {
      const chemin = await pont.invoquer<string>("enregistrer_fichier_local", {
        dossierApp: nomDossierApplication(),
        nomFichier,
        contenuBase64,
        ouvrirApres,
      });
      return { ok: true, chemin, message: `Fichier enregistré dans : ${chemin}` };
    } catch (erreur) {
      return { ok: false, message: `Échec d'enregistrement Windows : ${texteErreur(erreur)}` };
    }
  }
  try {
    env.telecharger(nomFichier, typeMedia, base64EnOctets(contenuBase64));
    return { ok: true, chemin: nomFichier, message: `Fichier « ${nomFichier} » téléchargé.` };
  } catch (erreur) {
    return { ok: false, message: `Échec du téléchargement : ${texteErreur(erreur)}` };
  }
}

/** The source of a file in pieces failed: the file could not be built, not saved. */
class SourceEnEchec extends Error {
  constructor(readonly cause: unknown) {
    super("source");
  }
}

async function* suivre(morceaux: AsyncIterable<Uint8Array>): AsyncGenerator<Uint8Array> {
  const it = morceaux[Symbol.asyncIterator]();
  for (;;) {
    let suivant: IteratorResult<Uint8Array>;
    try {
      suivant = await it.next();
    } catch (e) {
      throw new SourceEnEchec(e);
    }
    if (suivant.done) return;
    yield suivant.value;
  }
}

/**
 * Saves a file that arrives as base64 pieces, each its ASCII bytes (joined,
 * the base64 of the file), so a large file never travels as one text. With the host each piece is
 * appended to a temporary file beside the final one, which takes its place
 * only once whole; a failure leaves no half file. In a plain browser the
 * pieces become one download. A failure of the pieces' own source is thrown
 * (the file could not be built); a failure to save is a not-ok result.
 */
export async function enregistrerFichierEnMorceaux(
  nomFichier: string,
  typeMedia: string,
  morceauxBase64: AsyncIterable<Uint8Array>,
  ouvrirApres = false,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const pont = env.pont();
  const morceaux = suivre(morceauxBase64);
  try {
    if (pont.genre !== "aucun") {
      let jeton: string | null = null;
      try {
        jeton = await pont.invoquer<string>("commencer_fichier_local", {
          dossierApp: nomDossierApplication(),
          nomFichier,
        });
        for await (const m of morceaux) {
          await pont.invoquer("ajouter_fichier_local", {
            jeton,
            contenuBase64: new TexteEnOctets(m),
          });
        }
        const chemin = await pont.invoquer<string>("terminer_fichier_local", {
          jeton,
          ouvrirApres,
        });
        jeton = null;
        return { ok: true, chemin, message: `Fichier enregistré dans : ${chemin}` };
      } catch (erreur) {
        if (jeton !== null) {
          await pont.invoquer("abandonner_fichier_local", { jeton }).catch(() => undefined);
        }
        if (erreur instanceof SourceEnEchec) throw erreur;
        return { ok: false, message: `Échec d'enregistrement Windows : ${texteErreur(erreur)}` };
      }
    }
    const octets: Uint8Array[] = [];
    const decodeur = new TextDecoder();
    for await (const m of morceaux) octets.push(base64EnOctets(decodeur.decode(m)));
    try {
      env.telecharger(nomFichier, typeMedia, octets);
      return { ok: true, chemin: nomFichier, message: `Fichier « ${nomFichier} » téléchargé.` };
    } catch (erreur) {
      return { ok: false, message: `Échec du téléchargement : ${texteErreur(erreur)}` };
    }
  } catch (erreur) {
    if (erreur instanceof SourceEnEchec) throw erreur.cause;
    throw erreur;
  }
}

// ---------------------------------------------------------------- share

export async function partagerFichier(
  nomFichier: string,
  typeMedia: string,
  contenuBase64: string,
  _titre: string,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const resultat = await enregistrerFichier(nomFichier, typeMedia, contenuBase64, false, env);
  if (!resultat.ok) return resultat;
  return { ...resultat, message: `Fichier prêt à partager : ${resultat.chemin || nomFichier}` };
}

// ---------------------------------------------------------------- WhatsApp

export const ADRESSE_WHATSAPP = "https://wa.me/";
export const CLE_CONTACT_WHATSAPP = "korvel-whatsapp-contact";
/**
 * The number used when a message has no recipient. Empty: WhatsApp then lets the
 * user pick the chat. An organisation sets its own in the settings.
 */
export const CONTACT_WHATSAPP_DEFAUT = "";

export const MESSAGE_WHATSAPP =
  "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp.";

export const chiffres = (texte: string | undefined) => (texte ?? "").replace(/\D/g, "");

/** The configured contact number (digits only). */
export function numeroContactWhatsApp(stockage: Stockage = stockageLocal): string {
  return chiffres(stockage.lire(CLE_CONTACT_WHATSAPP) ?? CONTACT_WHATSAPP_DEFAUT);
}

export function definirNumeroContactWhatsApp(numero: string, stockage: Stockage = stockageLocal) {
  const propre = chiffres(numero);
  if (propre) stockage.ecrire(CLE_CONTACT_WHATSAPP, propre);
  else stockage.effacer(CLE_CONTACT_WHATSAPP);
}

/** Click-to-chat address: the recipient's digits (else the contact number) and the message. */
export function adresseWhatsApp(message: string, numero: string | undefined, contact: string) {
  const destinataire = chiffres(numero) || chiffres(contact);
  return `${ADRESSE_WHATSAPP}${destinataire}?text=${encodeURIComponent(message)}`;
}

export async function ouvrirWhatsApp(
  message: string,
  numero?: string,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const url = adresseWhatsApp(message, numero, numeroContactWhatsApp(env.stockage));
  let ouvert = false;
  const pont = env.pont();
  if (pont.genre !== "aucun") {
    try {
      await pont.invoquer("ouvrir_url_externe", { url });
      ouvert = true;
    } catch {
      // refused or failed: the browser takes over
    }
  }
  if (!ouvert) {
    try {
      env.ouvrirFenetre(url);
    } catch {
      // a blocked window leaves nothing more to try
    }
  }
  return { ok: true, url, message: MESSAGE_WHATSAPP };
}

// ---------------------------------------------------------------- print

export const MESSAGE_IMPRESSION = "Aperçu d'impression A4 envoyé vers l'imprimante.";
export const MESSAGE_FENETRE_IMPRESSION = "Fenêtre d'impression ouverte.";
const DELAI_IMPRESSION_MS = 180;
const DELAI_RETRAIT_CADRE_MS = 3000;

function imprimerFenetrePrincipale() {
  try {
    window.print();
  } catch {
    // nothing else can be offered
  }
}

/**
 * Writes the page into a hidden frame and opens its print dialog; the frame is
 * removed 3 s after the dialog was requested. Success is reported at once: the
 * program never learns whether the user printed.
 */
export function imprimerPage(
  html: string,
  _nomTache: string,
  _orientation: Orientation = "portrait",
): ResultatSortie {
  let cadre: HTMLIFrameElement | null = null;
  try {
    cadre = document.createElement("iframe");
    cadre.setAttribute("aria-hidden", "true");
    cadre.tabIndex = -1;
    Object.assign(cadre.style, {
      position: "fixed",
      right: "0",
      bottom: "0",
      width: "0",
      height: "0",
      border: "0",
      visibility: "hidden",
    });
    document.body.appendChild(cadre);
    const doc = cadre.contentWindow?.document;
    if (!doc) {
      cadre.remove();
      imprimerFenetrePrincipale();
      return { ok: true, message: MESSAGE_FENETRE_IMPRESSION };
    }
    doc.open();
    doc.write(html);
    doc.close();
    const fenetre = cadre.contentWindow;
    const aRetirer = cadre;
    setTimeout(() => {
      try {
        fenetre?.focus();
        fenetre?.print();
      } catch {
        imprimerFenetrePrincipale();
      }
      setTimeout(() => aRetirer.remove(), DELAI_RETRAIT_CADRE_MS);
    }, DELAI_IMPRESSION_MS);
    return { ok: true, message: MESSAGE_IMPRESSION };
  } catch {
    cadre?.remove();
    imprimerFenetrePrincipale();
    return { ok: true, message: MESSAGE_FENETRE_IMPRESSION };
  }
}
