// A client's statement over a period: every invoice (debit) and payment
// (credit) by date, the balance brought forward, the running balance and what
// is owed at the end. Payments are the cash-book records linked to the
// client's invoices; what an invoice says was received beyond them (typed on
// the invoice itself) counts as a payment on its emission date.

import { cleClient } from "./balanceAgee";
import { dateDuNumero, numeroJour } from "./echeances";
import { lireNombre, type Valeurs } from "./modele";
import { ttcDe } from "./tva";

export const TITRE_RELEVE = "Relevé client";
export const COLONNES_RELEVE = ["Date", "Pièce", "Libellé", "Débit", "Crédit", "Solde"] as const;
export const LIBELLE_OUVERTURE = "Solde d'ouverture";
export const LIBELLE_SOLDE_DU = "Solde dû";

export interface Mouvement {
  jour: number;
  date: string;
  piece: string;
  libelle: string;
  debit: number;
  credit: number;
  /** Balance after this line. */
  solde: number;
}

export interface Releve {
  client: string;
  du: string;
  au: string;
  ouverture: number;
  mouvements: Mouvement[];
  totalDebit: number;
  totalCredit: number;
  soldeDu: number;
}

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

export function releveClient(
  client: string,
  factures: readonly Valeurs[],
  caisse: readonly Valeurs[],
  du: string,
  au: string,
): Releve {
  const cle = cleClient(client);
  const debut = numeroJour(du) ?? -Infinity;
  const fin = numeroJour(au) ?? Infinity;
  const siennes = factures.filter((f) => f.est_exemple !== true && cleClient(f.nom_client) === cle);
  const numeros = new Set(siennes.map((f) => texte(f.numero_facture)).filter((n) => n !== ""));
  const tous: Omit<Mouvement, "solde">[] = [];
  const lie = new Map<string, number>();
  for (const e of caisse) {
    const piece = texte(e.piece_liee);
    if (e.est_exemple === true || !numeros.has(piece)) continue;
    const jour = numeroJour(e.date_operation);
    const montant = lireNombre(e.montant_entree);
    if (jour === null || montant <= 0) continue;
    lie.set(piece, (lie.get(piece) ?? 0) + montant);
    tous.push({
      jour,
      date: dateDuNumero(jour),
      piece: texte(e.numero_piece),
      libelle: texte(e.libelle_operation) || `Règlement facture ${piece}`,
      debit: 0,
      credit: montant,
    });
  }
  for (const f of siennes) {
    const jour = numeroJour(f.date_facture);
    if (jour === null) continue;
    const numero = texte(f.numero_facture);
    tous.push({
      jour,
      date: dateDuNumero(jour),
      piece: numero,
      libelle: `Facture ${numero}${texte(f.periode) ? ` — période ${texte(f.periode)}` : ""}`,
      debit: ttcDe(f),
      credit: 0,
    });
    const horsCaisse = lireNombre(f.montant_verse) - (lie.get(numero) ?? 0);
    if (horsCaisse > 0) {
      tous.push({
        jour,
        date: dateDuNumero(jour),
        piece: numero,
        libelle: `Encaissé sur la facture ${numero}`,
        debit: 0,
        credit: horsCaisse,
      });
    }
  }
  // By date; on one day invoices before payments.
  tous.sort((a, b) => a.jour - b.jour || b.debit - a.debit);
  let solde = 0;
  for (const m of tous) if (m.jour < debut) solde += m.debit - m.credit;
  const ouverture = solde;
  const mouvements: Mouvement[] = [];
  for (const m of tous) {
    if (m.jour < debut || m.jour > fin) continue;
    solde += m.debit - m.credit;
    mouvements.push({ ...m, solde });
  }
  return {
    client: siennes[0] ? texte(siennes[0].nom_client) : client.trim(),
    du,
    au,
    ouverture,
    mouvements,
    totalDebit: mouvements.reduce((s, m) => s + m.debit, 0),
    totalCredit: mouvements.reduce((s, m) => s + m.credit, 0),
    soldeDu: solde,
  };
}
