// The reminder letter: the invoice's details, then the reminder's words, on A4.

import { aujourdhui } from "../modele/dates";
import { dateDuNumero, joursDeRetard, jourEcheance, texteRetard } from "../modele/echeances";
import { formatMontant, lireNombre, type Valeurs } from "../modele/modele";
import { texteRelance, TITRE_LETTRE_RELANCE } from "../modele/relances";
import { resteDe, ttcDe } from "../modele/tva";
import type { DescriptionDocument, IdentiteDocument } from "./description";

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

export function composerLettreRelance(
  facture: Valeurs,
  identite: IdentiteDocument,
  delai: number,
  maintenant: Date = new Date(),
): DescriptionDocument {
  const devise = identite.devise;
  const echeance = jourEcheance(facture, delai);
  const retard = joursDeRetard(facture, maintenant, delai);
  const lignes: string[][] = [
    ["N° facture", texte(facture.numero_facture)],
    ["Client", texte(facture.nom_client)],
    ["Date émission", texte(facture.date_facture)],
    ["Période facturée", texte(facture.periode) || "—"],
    ["Échéance", echeance === null ? "—" : dateDuNumero(echeance)],
    ["Montant facturé", formatMontant(ttcDe(facture), devise)],
    ["Déjà encaissé", formatMontant(lireNombre(facture.montant_verse), devise)],
    ["Reste dû", formatMontant(resteDe(facture), devise)],
  ];
  if (retard > 0) lignes.push(["Retard", texteRetard(retard)]);
  return {
    titre: TITRE_LETTRE_RELANCE,
    reference: texte(facture.numero_facture),
    dateDocument: aujourdhui(maintenant),
    structure: identite,
    entetes: ["Rubrique", "Information"],
    lignes,
    alignements: ["left", "left"],
    largeursColonnes: ["34%", "66%"],
    densiteTableau: "normal",
    signable: true,
    orientation: "portrait",
    typeDocument: "fiche",
    texteLettre: texteRelance(facture, identite.nomOrganisme, devise, delai),
  };
}

/** "lettre-relance-FAC-2027-0001-1767225600000.pdf" (the number's unsafe characters dropped). */
export const nomFichierLettre = (numero: string, maintenantMs: number = Date.now()) =>
  `lettre-relance-${numero.replace(/[^A-Za-z0-9-]/g, "")}-${maintenantMs}.pdf`;
