// The offline help, generated from the module definitions: the getting-started
// cards and, for each module, its object, its document and four steps whose
// pieces are plain or bold.

import type { DefinitionModule } from "../modele/modele";
import { nomDocument } from "./formation";

/** A piece of a sentence; bold pieces are shown in bold. */
export interface Morceau {
  texte: string;
  gras?: boolean;
}

export interface AideModule {
  titre: string;
  objet: string;
  etapes: Morceau[][];
  bouton: string;
}

const gras = (texte: string): Morceau => ({ texte, gras: true });

/** The labels of the required fields, else of the first four fields. */
export function champsAides(module: DefinitionModule): string[] {
  const requis = module.champs.filter((c) => c.obligatoire === true);
  return (requis.length > 0 ? requis : module.champs.slice(0, 4)).map((c) => c.libelle);
}

export function aideModule(module: DefinitionModule): AideModule {
  return {
    titre: `Module : ${module.nom}`,
    objet: `Objet géré : ${module.objetCentral} · Document associé : ${nomDocument(module, "Document A4")}.`,
    etapes: [
      [
        { texte: "Touchez le bouton carré" },
        gras("« + »"),
        { texte: "en haut à droite de la liste pour ouvrir le formulaire de création." },
      ],
      [
        { texte: "Renseignez les champs obligatoires :" },
        gras(champsAides(module).join(", ")),
        { texte: "." },
      ],
      [
        { texte: "Cliquez sur" },
        gras("Ouvrir"),
        {
          texte:
            "sur n'importe quelle ligne pour consulter la fiche complète, modifier, partager sur WhatsApp, afficher l'",
        },
        gras("Aperçu A4"),
        { texte: ", " },
        gras("Imprimer"),
        { texte: " ou " },
        gras("Exporter en PDF"),
        { texte: "." },
      ],
      [
        { texte: "Utilisez" },
        gras("Fiche vierge"),
        {
          texte:
            "pour imprimer un relevé papier à remplir sur le terrain puis reporter sans doublon, ou",
        },
        gras("CSV"),
        { texte: "pour exporter / importer vos tableaux." },
      ],
    ],
    bouton: `Ouvrir ${module.nom}`,
  };
}

/**
 * The pieces of a step joined by single spaces. Pieces that carry their own
 * spacing or punctuation (", ", " ou ", ".") and the piece after a word ending
 * in an apostrophe are joined as they stand.
 */
export function joindreMorceaux(morceaux: readonly Morceau[]): { texte: string; gras?: boolean }[] {
  return morceaux.map((m, i) => {
    if (i === 0) return m;
    const precedent = morceaux[i - 1]!.texte;
    const colle = /^[\s.,]/.test(m.texte) || /\s$/.test(precedent) || /['’]$/.test(precedent);
    return colle ? m : { ...m, texte: ` ${m.texte}` };
  });
}

/** A step as plain text (for tests and assistive reading). */
export const texteEtape = (morceaux: readonly Morceau[]) =>
  joindreMorceaux(morceaux)
    .map((m) => m.texte)
    .join("");

export interface CartePriseEnMain {
  titre: string;
  corps: Morceau[];
}

export const PRISE_EN_MAIN: readonly CartePriseEnMain[] = [
  {
    titre: "Travail 100 % hors ligne et données locales",
    corps: [
      {
        texte:
          "Toutes vos données sont enregistrées directement sur votre appareil. Aucune connexion Internet n'est requise pour saisir, rechercher, filtrer, imprimer ou exporter vos documents PDF et CSV.",
      },
    ],
  },
  {
    titre: "Sauvegardes chiffrées et sécurité",
    corps: [
      { texte: "Dans" },
      gras("Paramètres"),
      {
        texte:
          ", exportez régulièrement une sauvegarde chiffrée AES-256-GCM protégée par votre phrase secrète. Verrouillez votre session en un clic avec le bouton cadenas dans la barre supérieure.",
      },
    ],
  },
];

/** "Guide pas-à-pas … · Assistance WhatsApp : {number}". */
export const ligneAssistance = (numero: string) =>
  `Guide pas-à-pas disponible sans Internet · Assistance WhatsApp : ${numero}`;
