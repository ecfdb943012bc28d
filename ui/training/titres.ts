// The publisher's titles: a module certificate and the end-of-course diploma.
// Both are issued in the publisher's name (its word, logo, signature, stamp,
// signatory and contact), never the user's organisation. Here: the statements,
// the file names, the A4 layout as a plain document definition, and the
// generation and saving of the PDF.

import { octetsEnBase64 } from "../documents/base64";
import { BLEU, ENCRE, OR, type Noeud } from "../documents/miseEnPagePdf";
import { genererPdfDefinitionBase64 } from "../documents/moteurPdf";
import {
  enregistrerFichier,
  environnementPage,
  type EnvironnementSorties,
  type ResultatSortie,
} from "../documents/sorties";
import {
  IMAGES_EDITEUR,
  LIGNE_CONTACT_EDITEUR,
  MOT_EDITEUR,
  NOM_APPLICATION,
  SIGNATAIRE_NOM_EDITEUR,
  SIGNATAIRE_TITRE_EDITEUR,
  SLOGAN_EDITEUR,
  VERSION_APPLICATION,
  VILLE_EDITEUR,
  WHATSAPP_EDITEUR,
  type NomImageEditeur,
} from "../modele/editeur";
import { SEUIL_REUSSITE } from "./formation";

export const MESSAGE_TITRE_GENERE = "Titre PDF généré.";

export type TypeTitre = "certificat" | "diplome";

/** What the training screen hands over to open a title. */
export interface DemandeTitre {
  typeTitre: TypeTitre;
  apprenant: string;
  /** Certificate only. */
  moduleNom?: string;
  /** Best score out of 20, certificate only. */
  note?: number;
  dateReussite: string;
  dateDelivrance: string;
  reference: string;
}

export const TITRE_CERTIFICAT = "CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE";
export const TITRE_DIPLOME = "DIPLÔME OFFICIEL KORVEL DE FIN DE FORMATION";

export const titreOfficiel = (d: DemandeTitre) =>
  d.typeTitre === "diplome" ? TITRE_DIPLOME : TITRE_CERTIFICAT;

/** The heading of the dialog. */
export const titreDialogue = (d: DemandeTitre) =>
  d.typeTitre === "diplome" ? "Diplôme officiel KORVEL" : "Certificat de réussite KORVEL";

export function enoncePdf(d: DemandeTitre): string {
  if (d.typeTitre === "diplome") {
    return `${MOT_EDITEUR} certifie que ${d.apprenant} a complété et réussi avec succès l'ensemble des 5 modules de la formation officielle à l'utilisation de l'application métier ${NOM_APPLICATION} (v${VERSION_APPLICATION}).`;
  }
  return `${MOT_EDITEUR} certifie que ${d.apprenant} a réussi avec succès le module « ${d.moduleNom ?? ""} » de la formation officielle à l'utilisation de ${NOM_APPLICATION}, avec la note vérifiée de ${d.note ?? 0}/20 (seuil requis : ${SEUIL_REUSSITE}/20).`;
}

export function enonceDialogue(d: DemandeTitre): string {
  if (d.typeTitre === "diplome") {
    return `${MOT_EDITEUR} certifie que ${d.apprenant} a réussi l'intégralité des 5 modules de formation à l'utilisation de ${NOM_APPLICATION}.`;
  }
  return `${MOT_EDITEUR} certifie que ${d.apprenant} a réussi le module « ${d.moduleNom ?? ""} » de ${NOM_APPLICATION} avec la note vérifiée de ${d.note ?? 0}/20.`;
}

/** "Certificat-KORVEL-{reference}.pdf" or "Diplome-KORVEL-{reference}.pdf". */
export const nomFichierTitre = (d: DemandeTitre) =>
  `${d.typeTitre === "diplome" ? "Diplome" : "Certificat"}-${MOT_EDITEUR}-${d.reference}.pdf`;

export const faitA = (d: DemandeTitre) => `Fait à ${VILLE_EDITEUR}, le ${d.dateDelivrance}`;

/** The rows of the summary table. */
export function lignesTableau(d: DemandeTitre): [string, string][] {
  return [
    ["Application métier", `${NOM_APPLICATION} (v${VERSION_APPLICATION})`],
    d.typeTitre === "diplome"
      ? ["Parcours validé", "Intégralité des 5 modules métier"]
      : ["Module validé", `${d.moduleNom ?? ""} — Note ${d.note ?? 0}/20`],
    ["Date de réussite / Date de délivrance", `${d.dateReussite} / ${d.dateDelivrance}`],
  ];
}

// ---------------------------------------------------------------- A4 layout

export type ImagesTitre = Record<NomImageEditeur, string>;

const GRIS_ARDOISE = "#475569";
const GRIS_FONCE = "#334155";
const GRIS_TEXTE = "#5A6070";
const LARGEUR_UTILE = 523;

/** The A4 portrait document definition of a title; images are data URLs. */
export function definitionTitre(d: DemandeTitre, images: ImagesTitre) {
  const bande: Noeud = {
    canvas: [
      { type: "rect", x: 0, y: 0, w: 390, h: 8, color: BLEU },
      { type: "rect", x: 390, y: 0, w: 133, h: 8, color: OR },
    ],
    margin: [0, 0, 0, 16],
  };
  const entete: Noeud = {
    columns: [
      {
        width: "*",
        stack: [
          { text: MOT_EDITEUR, bold: true, fontSize: 16, color: BLEU },
          { text: SLOGAN_EDITEUR, italics: true, fontSize: 8.5, color: GRIS_ARDOISE },
          {
            text: `WhatsApp officiel : ${WHATSAPP_EDITEUR}`,
            fontSize: 8.5,
            color: GRIS_FONCE,
            margin: [0, 3, 0, 0],
          },
        ],
      },
      { width: 130, stack: [{ image: images.logo, fit: [120, 60], alignment: "center" }] },
      {
        width: "*",
        alignment: "right",
        stack: [
          { text: `Réf. : ${d.reference}`, bold: true, fontSize: 9 },
          { text: `Réussite : ${d.dateReussite}`, fontSize: 8.5, color: GRIS_FONCE },
          { text: `Délivré le : ${d.dateDelivrance}`, fontSize: 8.5, color: GRIS_FONCE },
        ],
      },
    ],
    margin: [0, 0, 0, 14],
  };
  const doubleFilet: Noeud = {
    canvas: [
      { type: "line", x1: 0, y1: 0, x2: LARGEUR_UTILE, y2: 0, lineWidth: 1.8, lineColor: BLEU },
      { type: "line", x1: 0, y1: 3, x2: LARGEUR_UTILE, y2: 3, lineWidth: 0.9, lineColor: OR },
    ],
    margin: [0, 0, 0, 26],
  };
  const tableau: Noeud = {
    table: {
      widths: ["*", "*"],
      body: lignesTableau(d).map(([gauche, droite]) => [
        { text: gauche, bold: true, fillColor: "#F8FAFC" },
        { text: droite },
      ]),
    },
    layout: {
      hLineWidth: () => 0.75,
      vLineWidth: () => 0.75,
      hLineColor: () => "#94A3B8",
      vLineColor: () => "#94A3B8",
      paddingLeft: () => 8,
      paddingRight: () => 8,
      paddingTop: () => 6,
      paddingBottom: () => 6,
    },
    margin: [24, 0, 24, 28],
  };
  const signature: Noeud = {
    unbreakable: true,
    columns: [
      { width: "*", text: "" },
      {
        width: 270,
        alignment: "center",
        stack: [
          { text: faitA(d), fontSize: 9, color: GRIS_ARDOISE, margin: [0, 0, 0, 4] },
          { text: `POUR ${MOT_EDITEUR}`, bold: true, fontSize: 8.5, color: BLEU },
          {
            text: SIGNATAIRE_TITRE_EDITEUR,
            bold: true,
            fontSize: 12,
            color: ENCRE,
            margin: [0, 2, 0, 8],
          },
          {
            columns: [
              { width: "*", text: "" },
              { width: 118, image: images.signature, fit: [118, 76] },
              { width: 94, image: images.cachet, fit: [94, 94] },
              { width: "*", text: "" },
            ],
            columnGap: 10,
            margin: [0, 0, 0, 8],
          },
          {
            canvas: [
              { type: "line", x1: 20, y1: 0, x2: 250, y2: 0, lineWidth: 1.2, lineColor: OR },
            ],
            margin: [0, 0, 0, 6],
          },
          { text: SIGNATAIRE_NOM_EDITEUR, bold: true, fontSize: 11.5, color: BLEU },
        ],
      },
    ],
  };
  return {
    pageSize: "A4",
    pageOrientation: "portrait",
    pageMargins: [36, 32, 36, 40],
    info: {
      title: `${titreOfficiel(d)} — ${d.apprenant}`,
      author: MOT_EDITEUR,
      creator: NOM_APPLICATION,
      producer: NOM_APPLICATION,
    },
    defaultStyle: { font: "Roboto", fontSize: 10, color: ENCRE },
    content: [
      bande,
      entete,
      doubleFilet,
      {
        text: titreOfficiel(d),
        alignment: "center",
        bold: true,
        fontSize: 17,
        color: BLEU,
        margin: [0, 0, 0, 14],
      },
      {
        text: "Décerné à",
        alignment: "center",
        fontSize: 11,
        color: GRIS_TEXTE,
        margin: [0, 0, 0, 6],
      },
      {
        text: d.apprenant,
        alignment: "center",
        bold: true,
        fontSize: 20,
        color: ENCRE,
        margin: [0, 0, 0, 18],
      },
      {
        text: enoncePdf(d),
        alignment: "center",
        fontSize: 11.5,
        lineHeight: 1.5,
        margin: [24, 0, 24, 24],
      },
      tableau,
      signature,
    ],
    footer: (page: number, pages: number): Noeud => ({
      columns: [
        { text: LIGNE_CONTACT_EDITEUR },
        { text: `Réf. ${d.reference} · Page ${page} / ${pages}`, alignment: "right" },
      ],
      fontSize: 7.5,
      color: GRIS_TEXTE,
      margin: [36, 8, 36, 14],
    }),
  };
}

// ---------------------------------------------------------------- images, PDF, save

/** Reads one of the publisher's images (its address relative to the entry document). */
export type LecteurImage = (fichier: string) => Promise<Uint8Array>;

const lecteurNavigateur: LecteurImage = async (fichier) => {
  const reponse = await fetch(new URL(fichier, document.baseURI));
  if (!reponse.ok) throw new Error(`Image introuvable : ${fichier}`);
  return new Uint8Array(await reponse.arrayBuffer());
};

let lecteur: LecteurImage = lecteurNavigateur;
let imagesChargees: Promise<ImagesTitre> | null = null;

/** Where the images are read from (tests read them from disk). */
export function definirLecteurImages(nouveau: LecteurImage): void {
  lecteur = nouveau;
  imagesChargees = null;
}

/** The three images as PNG data URLs, read once per run; a failed read is tried again. */
export function imagesTitre(): Promise<ImagesTitre> {
  if (!imagesChargees) {
    const noms = Object.keys(IMAGES_EDITEUR) as NomImageEditeur[];
    imagesChargees = Promise.all(
      noms.map(async (nom) => {
        const octets = await lecteur(IMAGES_EDITEUR[nom].fichier);
        return [nom, `data:image/png;base64,${octetsEnBase64(octets)}`] as const;
      }),
    )
      .then((paires) => Object.fromEntries(paires) as ImagesTitre)
      .catch((erreur: unknown) => {
        imagesChargees = null;
        throw erreur;
      });
  }
  return imagesChargees;
}

export async function genererTitreBase64(d: DemandeTitre): Promise<string> {
  return genererPdfDefinitionBase64(definitionTitre(d, await imagesTitre()));
}

/**
 * Generates the title's PDF and saves it (not opened after). Every failure,
 * generation included, comes back as a not-ok result with a French message.
 */
export async function telechargerTitre(
  d: DemandeTitre,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  let base64: string;
  try {
    base64 = await genererTitreBase64(d);
  } catch (erreur) {
    const detail = erreur instanceof Error ? erreur.message : String(erreur);
    return { ok: false, message: `Échec de génération du titre PDF : ${detail}` };
  }
  const r = await enregistrerFichier(nomFichierTitre(d), "application/pdf", base64, false, env);
  return { ...r, message: r.message || MESSAGE_TITRE_GENERE };
}
