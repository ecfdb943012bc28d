// The application's identity and its publisher's own marks, carried as fixed
// data: the publisher's word, its tagline, its WhatsApp contact, the signatory
// of its certificates and its three images (under assets/public/medias/editeur/,
// drawn as SVG and turned into PNG by scripts/generer-editeur.py).

export const NOM_APPLICATION = "KORVEL Lustrado";
export const VERSION_APPLICATION = "1.0.1";

export interface ImageEditeur {
  /** Address relative to the entry document. */
  fichier: string;
  largeur: number;
  hauteur: number;
}

export const MOT_EDITEUR = "KORVEL";
export const SLOGAN_EDITEUR = "Éditeur de logiciels métier hors ligne";
/** The publisher's WhatsApp contact, in display form. */
export const WHATSAPP_EDITEUR = "+242 06 512 48 37";
export const SIGNATAIRE_TITRE_EDITEUR = "Le Directeur Général";
export const SIGNATAIRE_NOM_EDITEUR = "Rodrigue Mabiala-Okemba";
/** Where the publisher's titles are signed. */
export const VILLE_EDITEUR = "Brazzaville";

const DOSSIER = "medias/editeur";

export const IMAGES_EDITEUR = {
  logo: { fichier: `${DOSSIER}/logo-korvel.png`, largeur: 292, hauteur: 147 },
  signature: { fichier: `${DOSSIER}/signature-korvel.png`, largeur: 460, hauteur: 356 },
  cachet: { fichier: `${DOSSIER}/cachet-korvel.png`, largeur: 440, hauteur: 442 },
} as const satisfies Record<string, ImageEditeur>;

export type NomImageEditeur = keyof typeof IMAGES_EDITEUR;

/** "KORVEL — {tagline} · {contact}", the publisher's contact line. */
export const LIGNE_CONTACT_EDITEUR = `${MOT_EDITEUR} — ${SLOGAN_EDITEUR} · ${WHATSAPP_EDITEUR}`;

/**
 * A WhatsApp number in display form: "+", the three-digit country code, then a
 * nine-digit national number as 2-3-2-2 ("+242 06 512 48 37"), any other length
 * in pairs. Empty when there is no digit.
 */
export function numeroAffiche(numero: string): string {
  const chiffres = numero.replace(/\D/g, "");
  if (chiffres === "") return "";
  if (chiffres.length <= 3) return `+${chiffres}`;
  const pays = chiffres.slice(0, 3);
  const reste = chiffres.slice(3);
  const groupes: string[] = [];
  const tailles = reste.length === 9 ? [2, 3, 2, 2] : [];
  let i = 0;
  for (const t of tailles) {
    groupes.push(reste.slice(i, i + t));
    i += t;
  }
  for (; i < reste.length; i += 2) groupes.push(reste.slice(i, i + 2));
  return `+${pays} ${groupes.join(" ")}`;
}
