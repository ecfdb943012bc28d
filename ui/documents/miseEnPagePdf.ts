// The PDF layout of a document description, as a plain document definition
// for the PDF generator: colour band, identity header, double rule, title,
// table (heading row repeated on every page, rows never split), signature block
// and the running footer "A4 Portrait · Page i sur n". No generator code here.

import {
  descriptionDeSection,
  type DescriptionDocument,
  type Densite,
  type Triple,
} from "./description";
import { FORMATS, libelleFormat, MARGES_PDF, type Orientation } from "./formats";

export const BLEU = "#1D3F91";
export const OR = "#E8A808";
export const ENCRE = "#111318";

// Loose shapes of the generator's content nodes: the generator takes plain objects.
export type Noeud = Record<string, unknown>;
export interface DefinitionPdf {
  pageSize: "A4";
  pageOrientation: Orientation;
  pageMargins: [number, number, number, number];
  info: { title: string; creator: string; producer: string };
  defaultStyle: Noeud;
  content: Noeud[];
  footer: (page: number, pages: number) => Noeud;
}

interface NoeudTableau {
  table: { body: unknown[]; widths: unknown[] };
}

const PADDINGS: Record<Densite, [number, number]> = {
  compact: [3.5, 3],
  normal: [5, 4.8],
  confort: [7.5, 7.2],
};

/** Horizontal and vertical cell padding of the table, by density and orientation. */
export function paddingCellules(densite: Densite, orientation: Orientation): [number, number] {
  const [h, v] = PADDINGS[densite];
  return [orientation === "portrait" ? Math.max(3.5, h - 0.5) : h, v];
}

/** Text size of every table cell, from the orientation and the column count. */
export function taillePoliceTableau(orientation: Orientation, colonnes: number): number {
  const n = Math.max(1, colonnes);
  if (orientation === "landscape") return n >= 8 ? 8 : 8.5;
  return n >= 6 ? 8.2 : 9;
}

/** Cell margins [left, top, right, bottom] that place the text vertically inside its row. */
export function margesVerticales(triple: Triple | undefined): [number, number, number, number] {
  const pad = triple?.pad;
  const c = pad === "confort" ? 4 : pad === "compact" ? 1.5 : 2.5;
  if (triple?.v === "top") return [0, 0, 0, 2 * c];
  if (triple?.v === "bottom") return [0, 2 * c, 0, 0];
  return pad === "confort" ? [0, c, 0, c] : [0, 0, 0, 0];
}

/** Widths of the columns: the given percentages when there is one per heading, else equal shares. */
export function largeursTableau(d: DescriptionDocument): string[] {
  const n = d.entetes.length;
  if (d.largeursColonnes && d.largeursColonnes.length === n) return [...d.largeursColonnes];
  return Array.from({ length: n }, () => "*");
}

/** Non-empty lines of a multi-line text. */
export const lignesNonVides = (texte: string | undefined) =>
  (texte ?? "")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");

/** The image data URL when its switch is on and the image exists. */
export function imageActive(actif: boolean | undefined, dataUrl: string | undefined) {
  return actif === true && typeof dataUrl === "string" && dataUrl.trim() !== ""
    ? dataUrl
    : undefined;
}

/** "Fait à Brazzaville, le 01/12/2026" (eight underscores when no city). */
export function ligneFaitA(d: DescriptionDocument): string {
  const ville = (d.structure.villeSignature ?? "").trim() || "________";
  return `Fait à ${ville}, le ${d.dateDocument}`;
}

export const fonctionSignataire = (d: DescriptionDocument) =>
  (d.structure.signataireFonction ?? "").trim() || "Le Responsable";

export const nomSignataire = (d: DescriptionDocument) =>
  [d.structure.signataireTitre, d.structure.signataireNom]
    .map((p) => (p ?? "").trim())
    .filter((p) => p !== "")
    .join(" ");

/** Right-hand header lines: the mentions, the reference and the date, empty parts skipped. */
export function lignesEnteteDroite(d: DescriptionDocument): string[] {
  const lignes = lignesNonVides(d.structure.mentionsDroite);
  const reference = (d.reference ?? "").trim();
  if (reference) lignes.push(`Réf. : ${reference}`);
  if (d.dateDocument) lignes.push(`Date : ${d.dateDocument}`);
  return lignes;
}

function bandeau(largeur: number): Noeud {
  const bleu = Math.round(0.74 * largeur);
  return {
    canvas: [
      { type: "rect", x: 0, y: 0, w: bleu, h: 5, color: BLEU },
      { type: "rect", x: bleu, y: 0, w: largeur - bleu, h: 5, color: OR },
    ],
    margin: [0, 0, 0, 10],
  };
}

function entete(d: DescriptionDocument): Noeud {
  const s = d.structure;
  const logo = imageActive(s.afficherLogo, s.logoDataUrl);
  const gauche = [s.nomOrganisme ?? "", ...(s.niveaux ?? [])].filter((l) => l.trim() !== "");
  return {
    columns: [
      {
        width: "*",
        stack: gauche.map((text) => ({ text })),
        fontSize: 9.5,
        bold: true,
        color: BLEU,
        alignment: "left",
      },
      logo
        ? { width: 108, image: logo, fit: [96, 54], alignment: "center" }
        : { width: 108, text: "" },
      {
        width: "*",
        stack: lignesEnteteDroite(d).map((text) => ({ text })),
        fontSize: 8.5,
        color: "#334155",
        alignment: "right",
      },
    ],
    columnGap: 10,
    margin: [0, 0, 0, 10],
  };
}

function doubleFilet(largeur: number): Noeud {
  return {
    canvas: [
      { type: "line", x1: 0, y1: 0.75, x2: largeur, y2: 0.75, lineWidth: 1.5, lineColor: BLEU },
      { type: "line", x1: 0, y1: 3.75, x2: largeur, y2: 3.75, lineWidth: 0.8, lineColor: OR },
    ],
    margin: [0, 0, 0, 14],
  };
}

function tableau(d: DescriptionDocument, orientation: Orientation): Noeud {
  const n = d.entetes.length;
  const taille = taillePoliceTableau(orientation, n);
  const alignementColonne = (j: number) => d.alignements?.[j] ?? "left";
  const ligneEntete = d.entetes.map((texte, j) => {
    const triple = d.alignementsEntetes?.[j];
    return {
      text: texte,
      bold: true,
      color: "#FFFFFF",
      fillColor: BLEU,
      alignment: triple?.h ?? alignementColonne(j),
      margin: margesVerticales(triple),
    };
  });
  const corps = d.lignes.map((ligne, i) =>
    d.entetes.map((_, j) => {
      const triple = d.alignementsCellules?.[i]?.[j];
      const cellule: Noeud = {
        text: ligne[j] ?? "",
        alignment: triple?.h ?? alignementColonne(j),
        margin: margesVerticales(triple),
      };
      if (i % 2 === 1) cellule.fillColor = "#F8FAFC";
      return cellule;
    }),
  );
  const lignes: Noeud[][] = [ligneEntete, ...corps];
  if (d.ligneTotaux) {
    lignes.push(
      d.entetes.map((_, j) => ({
        text: d.ligneTotaux?.[j] ?? "",
        bold: true,
        fillColor: "#E4E7EC",
        alignment: alignementColonne(j),
      })),
    );
  }
  const [padH, padV] = paddingCellules(d.densiteTableau ?? "normal", orientation);
  const estBordHorizontal = (i: number, node: NoeudTableau) =>
    i === 0 || i === node.table.body.length;
  const estBordVertical = (i: number, node: NoeudTableau) =>
    i === 0 || i === node.table.widths.length;
  return {
    table: {
      headerRows: 1,
      dontBreakRows: true,
      widths: largeursTableau(d),
      body: lignes,
    },
    fontSize: taille,
    layout: {
      hLineWidth: (i: number, node: NoeudTableau) =>
        estBordHorizontal(i, node) || i === 1 ? 0.9 : 0.65,
      vLineWidth: (i: number, node: NoeudTableau) => (estBordVertical(i, node) ? 0.9 : 0.65),
      hLineColor: (i: number, node: NoeudTableau) =>
        estBordHorizontal(i, node) ? "#64748B" : "#94A3B8",
      vLineColor: (i: number, node: NoeudTableau) =>
        estBordVertical(i, node) ? "#64748B" : "#94A3B8",
      paddingLeft: () => padH,
      paddingRight: () => padH,
      paddingTop: () => padV,
      paddingBottom: () => padV,
    },
  };
}

function blocSignature(d: DescriptionDocument): Noeud {
  const s = d.structure;
  const signature = imageActive(s.apposerSignature, s.signatureDataUrl);
  const cachet = imageActive(s.apposerCachet, s.cachetDataUrl);
  const lignes: Noeud[] = [
    { text: ligneFaitA(d), fontSize: 8.5, color: "#475569", margin: [0, 0, 0, 5] },
    { text: fonctionSignataire(d), bold: true, fontSize: 10, margin: [0, 0, 0, 8] },
  ];
  if (signature || cachet) {
    const images: Noeud[] = [];
    if (signature) images.push({ width: "auto", image: signature, fit: [105, 64] });
    if (cachet) images.push({ width: "auto", image: cachet, fit: [72, 72] });
    lignes.push({
      columns: [{ width: "*", text: "" }, ...images, { width: "*", text: "" }],
      columnGap: 8,
      margin: [0, 2, 0, 6],
    });
    lignes.push({
      text: "Signature importée",
      fontSize: 7,
      italics: true,
      color: "#64748B",
      margin: [0, 0, 0, 4],
    });
  } else {
    lignes.push({
      text: "Signature et cachet",
      fontSize: 8,
      color: "#5A6070",
      margin: [0, 18, 0, 32],
    });
  }
  const nom = nomSignataire(d);
  if (nom) lignes.push({ text: nom, bold: true, fontSize: 10, color: BLEU });
  return {
    unbreakable: true,
    margin: [0, 22, 0, 0],
    columns: [
      { width: "*", text: "" },
      { width: 240, stack: lignes, alignment: "center" },
    ],
  };
}

/** An invoice's totals: a two-column block against the right margin, the amount to pay in bold. */
function blocTotaux(d: DescriptionDocument): Noeud {
  const lignes = (d.totaux ?? []).map((t) => [
    { text: t.libelle, bold: t.fort === true, ...(t.fort ? { fillColor: "#E4E7EC" } : {}) },
    {
      text: t.montant,
      alignment: "right",
      bold: t.fort === true,
      ...(t.fort ? { fillColor: "#E4E7EC" } : {}),
    },
  ]);
  return {
    unbreakable: true,
    margin: [0, 12, 0, 0],
    columns: [
      { width: "*", text: "" },
      {
        width: 240,
        table: { widths: ["*", 110], body: lignes },
        fontSize: 9.5,
        layout: {
          hLineWidth: () => 0.65,
          vLineWidth: () => 0.65,
          hLineColor: () => "#94A3B8",
          vLineColor: () => "#94A3B8",
          paddingLeft: () => 6,
          paddingRight: () => 6,
          paddingTop: () => 4,
          paddingBottom: () => 4,
        },
      },
    ],
  };
}

/** Height the legal footer adds to the bottom margin: one line of 7 pt text each. */
export const hauteurPiedLegal = (lignes: number) => (lignes > 0 ? lignes * 9 + 4 : 0);

/** The complete layout of one description. */
export function definitionPdf(d: DescriptionDocument): DefinitionPdf {
  const orientation = d.orientation ?? "portrait";
  const format = FORMATS[orientation];
  const largeur = format.largeurUtile;
  const contenu: Noeud[] = [
    bandeau(largeur),
    entete(d),
    doubleFilet(largeur),
    {
      text: d.titre.toLocaleUpperCase("fr-FR"),
      fontSize: 13.5,
      bold: true,
      color: ENCRE,
      alignment: "center",
      margin: [0, 0, 0, 12],
    },
  ];
  if (d.entetes.length > 0) contenu.push(tableau(d, orientation));
  for (const section of d.sections ?? []) {
    contenu.push({
      text: section.titre,
      fontSize: 11,
      bold: true,
      color: BLEU,
      margin: [0, 10, 0, 6],
    });
    contenu.push(tableau(descriptionDeSection(d, section), orientation));
  }
  if (d.totaux && d.totaux.length > 0) contenu.push(blocTotaux(d));
  if (d.montantEnLettres) {
    contenu.push({ text: d.montantEnLettres, fontSize: 9, margin: [0, 10, 0, 0] });
  }
  if (d.texteLettre) {
    contenu.push({ text: d.texteLettre, fontSize: 10.5, lineHeight: 1.3, margin: [0, 14, 0, 0] });
  }
  if (d.signable) contenu.push(blocSignature(d));
  const nomFormat = libelleFormat(orientation);
  const pied = d.piedLegal ?? [];
  const marges: [number, number, number, number] = [...MARGES_PDF];
  marges[3] += hauteurPiedLegal(pied.length);
  return {
    pageSize: "A4",
    pageOrientation: orientation,
    pageMargins: marges,
    info: { title: d.titre, creator: "KORVEL Lustrado", producer: "KORVEL Lustrado" },
    defaultStyle: { font: "Roboto", fontSize: format.taillePolicePt, color: ENCRE },
    content: contenu,
    footer: (page: number, pages: number) => {
      const numero = {
        text: `${nomFormat} · Page ${page} sur ${pages}`,
        alignment: "right",
        fontSize: 7.5,
        color: "#5A6070",
      };
      if (pied.length === 0) return { ...numero, margin: [MARGES_PDF[0], 8, MARGES_PDF[2], 16] };
      return {
        stack: [
          {
            stack: pied.map((text) => ({ text })),
            fontSize: 7,
            color: "#334155",
            alignment: "center",
            margin: [0, 0, 0, 4],
          },
          numero,
        ],
        margin: [MARGES_PDF[0], 8, MARGES_PDF[2], 16],
      };
    },
  };
}
