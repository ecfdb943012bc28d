// The PDF generator and its Roboto faces, loaded on the first document request
// of a run and kept for the rest of it. The generator comes from its own chunk
// (a dynamic import), so start-up never pays for it; the four faces are read
// from the application's own font files.

import { concatener, octetsEnBase64 } from "./base64";
import type { DescriptionDocument } from "./description";
import { definitionPdf } from "./miseEnPagePdf";

export const FICHIERS_POLICES = {
  normal: "Roboto-Regular.ttf",
  bold: "Roboto-Medium.ttf",
  italics: "Roboto-Italic.ttf",
  bolditalics: "Roboto-MediumItalic.ttf",
} as const;

/** Reads one font file of the application; rejects when it cannot. */
export type LecteurPolice = (nomFichier: string) => Promise<Uint8Array>;

/** The application's fonts, next to the entry document ("polices/"). */
const lecteurNavigateur: LecteurPolice = async (nomFichier) => {
  const adresse = new URL(`polices/${nomFichier}`, document.baseURI);
  const reponse = await fetch(adresse);
  if (!reponse.ok) throw new Error(`Police introuvable : ${nomFichier}`);
  return new Uint8Array(await reponse.arrayBuffer());
};

let lecteur: LecteurPolice = lecteurNavigateur;

/** Where fonts are read from (tests and benchmarks read them from disk). */
export function definirLecteurPolices(nouveau: LecteurPolice): void {
  lecteur = nouveau;
  moteur = null;
}

interface Moteur {
  generer(definition: object): Promise<string>;
}

/**
 * The four faces as a virtual file table. A face that cannot be read falls back
 * to the regular face; without the regular face nothing can be drawn.
 */
export async function chargerPolices(lire: LecteurPolice): Promise<Record<string, Uint8Array>> {
  const noms = Object.values(FICHIERS_POLICES);
  const lus = await Promise.all(noms.map((nom) => lire(nom).catch(() => null)));
  const regulier = lus[0];
  if (!regulier) throw new Error("Police Roboto-Regular.ttf introuvable.");
  const table: Record<string, Uint8Array> = {};
  noms.forEach((nom, i) => (table[nom] = lus[i] ?? regulier));
  return table;
}

let moteur: Promise<Moteur> | null = null;

/** The generator throws texts as well as errors. */
const versErreur = (erreur: unknown) =>
  erreur instanceof Error ? erreur : new Error(String(erreur));

async function charger(): Promise<Moteur> {
  const [module, polices] = await Promise.all([
    import("pdfmake/build/pdfmake"),
    chargerPolices(lecteur),
  ]);
  const generateur = module.default;
  return {
    generer: (definition) =>
      new Promise<string>((resolve, reject) => {
        try {
          // The layout runs here, synchronously: a bad image or font fails at once.
          const flux = generateur
            .createPdf(definition, null, { Roboto: { ...FICHIERS_POLICES } }, polices)
            .getStream();
          const morceaux: Uint8Array[] = [];
          flux.on("data", (morceau) => morceaux.push(morceau));
          flux.on("end", () => resolve(octetsEnBase64(concatener(morceaux))));
          flux.on("error", (erreur) => reject(versErreur(erreur)));
          flux.end();
        } catch (erreur) {
          reject(versErreur(erreur));
        }
      }),
  };
}

/** The loaded generator; a failed load is tried again at the next request. */
function moteurPdf(): Promise<Moteur> {
  if (!moteur) {
    moteur = charger().catch((erreur: unknown) => {
      moteur = null;
      throw erreur;
    });
  }
  return moteur;
}

/** Whether the generator is already loaded in this run. */
export const moteurCharge = () => moteur !== null;

/** The PDF of a description, as base64 text. */
export function genererPdfBase64(description: DescriptionDocument): Promise<string> {
  return genererPdfDefinitionBase64(definitionPdf(description));
}

/** The PDF of a ready document definition (documents laid out elsewhere), as base64 text. */
export async function genererPdfDefinitionBase64(definition: object): Promise<string> {
  const m = await moteurPdf();
  return m.generer(definition);
}
