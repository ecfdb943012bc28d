// A payment received on an invoice: what the invoice becomes and the cash-book
// record that goes with it. The amount may not pass what is left to pay.

import { prochainsCodes } from "./codes";
import { verifierDate } from "./dates";
import {
  formatMontant,
  lireNombreSaisi,
  valeursCalculees,
  type DefinitionModule,
  type Valeurs,
} from "./modele";
import { resteDe } from "./tva";

export const TYPE_ENCAISSEMENT = "Encaissement contrat client";
export const ETAT_VALIDE = "Validé";
export const BOUTON_ENCAISSER = "Encaisser";
export const LIBELLE_MONTANT_ENCAISSE = "Montant encaissé";
export const LIBELLE_DATE_ENCAISSEMENT = "Date encaissement";
export const LIBELLE_MODE_ENCAISSEMENT = "Mode de règlement";
export const MESSAGE_MONTANT_POSITIF = "Le montant encaissé doit être supérieur à zéro.";

export const messageDepasse = (reste: number, devise?: string) =>
  `Le montant dépasse le reste dû (${formatMontant(reste, devise)}).`;

export const motifReglement = (numero: string, client: string) =>
  `Règlement facture ${numero} — ${client}`;

export const messageEncaisse = (montant: number, numero: string, devise?: string) =>
  `Encaissement de ${formatMontant(montant, devise)} enregistré sur la facture ${numero}.`;

export interface Saisie {
  montant: string;
  date: string;
  mode: string;
}

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

/** The amount typed, checked against what is left to pay: the number, or the message. */
export function lireMontantEncaisse(
  saisi: string,
  reste: number,
  devise?: string,
): { montant: number } | { erreur: string } {
  const lu = lireNombreSaisi(saisi, LIBELLE_MONTANT_ENCAISSE);
  if ("erreur" in lu) return { erreur: lu.erreur };
  if (lu.valeur === "" || lu.valeur <= 0) return { erreur: MESSAGE_MONTANT_POSITIF };
  if (lu.valeur > reste) return { erreur: messageDepasse(reste, devise) };
  return { montant: lu.valeur };
}

/**
 * The invoice after the payment (what was received grows, the state follows the
 * amounts, computed fields again) and the cash-book record, numbered after
 * `caisse` (the cash records of this data space) and its deleted codes.
 */
export function encaissement(
  factures: DefinitionModule,
  caisse: DefinitionModule,
  facture: Valeurs,
  paiement: { montant: number; date: string; mode: string },
  existantsCaisse: readonly Valeurs[],
  retiresCaisse: readonly string[] = [],
  devise?: string,
): { facture: Valeurs; ecriture: Valeurs } | { erreur: string } {
  const reste = resteDe(facture);
  if (!(paiement.montant > 0)) return { erreur: MESSAGE_MONTANT_POSITIF };
  if (paiement.montant > reste) return { erreur: messageDepasse(reste, devise) };
  const date = verifierDate(paiement.date);
  if (!date.valide) return { erreur: `${LIBELLE_DATE_ENCAISSEMENT} : ${date.erreur}` };
  const suivante = valeursCalculees(factures, {
    ...facture,
    montant_verse: (Number(facture.montant_verse) || 0) + paiement.montant,
    mode_paiement: paiement.mode,
  });
  const statut = factures.champs.find((c) => c.cle === "statut");
  if (statut?.deduit) suivante.statut = statut.deduit(suivante);
  const annee = Number(paiement.date.slice(6));
  const [numero] = prochainsCodes(
    "CAI",
    annee,
    [...existantsCaisse.map((e) => e.numero_piece), ...retiresCaisse],
    1,
  );
  const ecriture = valeursCalculees(caisse, {
    numero_piece: numero,
    date_operation: paiement.date,
    type_operation: TYPE_ENCAISSEMENT,
    libelle_operation: motifReglement(texte(facture.numero_facture), texte(facture.nom_client)),
    mode_paiement: paiement.mode,
    montant_entree: paiement.montant,
    montant_sortie: 0,
    statut: ETAT_VALIDE,
    piece_liee: texte(facture.numero_facture),
    observations: "",
    est_exemple: false,
  });
  return { facture: suivante, ecriture };
}
