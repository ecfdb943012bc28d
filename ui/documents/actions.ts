// Document actions as the module workspace offers them: export a PDF, print,
// export the blank form, send a record summary by WhatsApp. Each returns the
// message the workspace shows in its message bar.

import {
  formatMontant,
  regleMontantAffichage,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import {
  avecExtensionPdf,
  composerFicheVierge,
  nomFichierVierge,
  type DescriptionDocument,
  type IdentiteDocument,
} from "./description";
import { libelleLong, type Orientation } from "./formats";
import { genererPdfBase64 } from "./moteurPdf";
import { pageImpression } from "./pageImpression";
import {
  enregistrerFichier,
  environnementPage,
  imprimerPage,
  ouvrirWhatsApp,
  type EnvironnementSorties,
  type ResultatSortie,
} from "./sorties";

export const TYPE_PDF = "application/pdf";

const texteErreur = (erreur: unknown) =>
  erreur instanceof Error ? erreur.message : String(erreur ?? "");

const orientationDe = (d: DescriptionDocument): Orientation => d.orientation ?? "portrait";

/**
 * Generates the PDF and saves it. A generation failure rejects (nothing is
 * saved); a save failure is a not-ok result.
 */
export async function exporterPdf(
  description: DescriptionDocument,
  nomFichier: string,
  ouvrirApres = false,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const base64 = await genererPdfBase64(description);
  return enregistrerFichier(avecExtensionPdf(nomFichier), TYPE_PDF, base64, ouvrirApres, env);
}

/** Builds the print page and hands it to the print dialog. */
export function imprimer(description: DescriptionDocument): ResultatSortie {
  return imprimerPage(pageImpression(description), description.titre, orientationDe(description));
}

const avecOrientation = (r: ResultatSortie, d: DescriptionDocument): ResultatSortie => ({
  ...r,
  message: `${r.message} (${libelleLong(orientationDe(d))})`,
});

/** Export as the workspace reports it: "… (Portrait (A4 vertical))" or "Erreur export PDF : …". */
export async function exporterDocument(
  description: DescriptionDocument,
  nomFichier: string,
  ouvrirApres = false,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  try {
    return avecOrientation(
      await exporterPdf(description, nomFichier, ouvrirApres, env),
      description,
    );
  } catch (erreur) {
    return { ok: false, message: `Erreur export PDF : ${texteErreur(erreur)}` };
  }
}

/** Print as the workspace reports it, or "Erreur impression : …". */
export function imprimerDocument(description: DescriptionDocument): ResultatSortie {
  try {
    return avecOrientation(imprimer(description), description);
  } catch (erreur) {
    return { ok: false, message: `Erreur impression : ${texteErreur(erreur)}` };
  }
}

/** The blank entry form, exported at once (not opened). */
export function exporterFicheVierge(
  module: DefinitionModule,
  identite: IdentiteDocument,
  orientation: Orientation,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const description = composerFicheVierge(module, { identite, orientation });
  return exporterDocument(description, nomFichierVierge(module, orientation), false, env);
}

// ---------------------------------------------------------------- record summary

export const MESSAGE_RECAPITULATIF = "WhatsApp ouvert avec le récapitulatif de la fiche.";

/** "*{organisation} — {object}*" then "- {label} : {value}" for every non-blank field. */
export function recapitulatifFiche(
  module: DefinitionModule,
  enregistrement: Valeurs,
  identite: Pick<IdentiteDocument, "nomOrganisme" | "devise">,
): string {
  const lignes = [`*${identite.nomOrganisme} — ${module.objetCentral}*`];
  for (const champ of module.champs) {
    const valeur = enregistrement[champ.cle];
    if (valeur === undefined || valeur === null) continue;
    const texte = String(valeur).trim();
    if (texte === "") continue;
    const affiche = regleMontantAffichage(champ) ? formatMontant(valeur, identite.devise) : texte;
    lignes.push(`- ${champ.libelle} : ${affiche}`);
  }
  return lignes.join("\n");
}

/** Sends the record summary to the configured contact. */
export async function envoyerRecapitulatif(
  module: DefinitionModule,
  enregistrement: Valeurs,
  identite: Pick<IdentiteDocument, "nomOrganisme" | "devise">,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  const resultat = await ouvrirWhatsApp(
    recapitulatifFiche(module, enregistrement, identite),
    undefined,
    env,
  );
  return { ...resultat, message: MESSAGE_RECAPITULATIF };
}
