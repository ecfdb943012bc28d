// Page formats of A4 documents, by orientation, and the three forms of the
// orientation labels (messages, buttons, footers).

export type Orientation = "portrait" | "landscape";

export interface FormatPage {
  /** Page size in points. */
  largeurPage: number;
  hauteurPage: number;
  /** Width between the side margins, in points. */
  largeurUtile: number;
  /** Margin of the print page (CSS length). */
  margeImpression: string;
  /** Most columns in a list. */
  maxColonnes: number;
  /** Most fields in a blank form. */
  maxChampsVierge: number;
  /** Base text size in points. */
  taillePolicePt: number;
  /** Numbered rows of a blank form. */
  lignesVierge: number;
  /** Body rows per page in the on-screen viewer. */
  lignesParPageVisionneuse: number;
}

export const FORMATS: Readonly<Record<Orientation, FormatPage>> = {
  portrait: {
    largeurPage: 595.28,
    hauteurPage: 841.89,
    largeurUtile: 539,
    margeImpression: "12mm",
    maxColonnes: 6,
    maxChampsVierge: 5,
    taillePolicePt: 9,
    lignesVierge: 12,
    lignesParPageVisionneuse: 16,
  },
  landscape: {
    largeurPage: 841.89,
    hauteurPage: 595.28,
    largeurUtile: 786,
    margeImpression: "10mm",
    maxColonnes: 9,
    maxChampsVierge: 8,
    taillePolicePt: 8.5,
    lignesVierge: 10,
    lignesParPageVisionneuse: 10,
  },
};

/** Page margins of the PDF: left, top, right, bottom (the footer lives in the bottom one). */
export const MARGES_PDF: readonly [number, number, number, number] = [28, 28, 28, 42];

const LIBELLES_LONGS: Record<Orientation, string> = {
  portrait: "Portrait (A4 vertical)",
  landscape: "Paysage (A4 horizontal)",
};
const LIBELLES_COURTS: Record<Orientation, string> = {
  portrait: "Portrait",
  landscape: "Paysage",
};
const LIBELLES_FORMAT: Record<Orientation, string> = {
  portrait: "A4 Portrait",
  landscape: "A4 Paysage",
};

/** "Portrait (A4 vertical)", used in messages. */
export const libelleLong = (o: Orientation) => LIBELLES_LONGS[o];
/** "Portrait", used on buttons. */
export const libelleCourt = (o: Orientation) => LIBELLES_COURTS[o];
/** "A4 Portrait", used in footers. */
export const libelleFormat = (o: Orientation) => LIBELLES_FORMAT[o];

/** Paper size as shown under the viewer title. */
export const taillePapier = (o: Orientation) =>
  o === "portrait" ? "210 × 297 mm" : "297 × 210 mm";

export const estOrientation = (valeur: unknown): valeur is Orientation =>
  valeur === "portrait" || valeur === "landscape";
