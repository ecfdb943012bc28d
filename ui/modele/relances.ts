// Reminding a client of an overdue invoice: the message sent, and what the
// invoice keeps of it (its state, how many reminders, the last one's date).

import { aujourdhui } from "./dates";
import { dateDuNumero, jourEcheance } from "./echeances";
import { formatMontant, lireNombre, type Valeurs } from "./modele";
import { resteDe, ttcDe } from "./tva";

export const ETAT_RELANCE = "Relance échéance";
export const BOUTON_RELANCER = "Relancer par WhatsApp";
export const BOUTON_LETTRE_RELANCE = "Lettre de relance";
export const TITRE_LETTRE_RELANCE = "Lettre de relance";

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

/** The reminder's words, the same in WhatsApp and in the letter. */
export function texteRelance(
  facture: Valeurs,
  nomOrganisme: string,
  devise: string,
  delai: number,
): string {
  const echeance = jourEcheance(facture, delai);
  return (
    `Bonjour, sauf erreur de notre part, la facture ${texte(facture.numero_facture)} ` +
    `du ${texte(facture.date_facture)} d'un montant de ${formatMontant(ttcDe(facture), devise)} ` +
    `reste due : ${formatMontant(resteDe(facture), devise)} à ce jour ` +
    `(échéance du ${echeance === null ? "—" : dateDuNumero(echeance)}). ` +
    `Merci de bien vouloir procéder à son règlement. ${nomOrganisme}`
  );
}

/** The invoice once reminded on `maintenant`: its state, one more reminder, the date. */
export const apresRelance = (facture: Valeurs, maintenant: Date): Valeurs => ({
  statut: ETAT_RELANCE,
  nombre_relances: Math.max(0, Math.trunc(lireNombre(facture.nombre_relances))) + 1,
  date_derniere_relance: aujourdhui(maintenant),
});

export const messageRelance = (numero: string, n: number) =>
  `Relance n° ${n} de la facture ${numero} enregistrée ; WhatsApp s'ouvre avec le message.`;
