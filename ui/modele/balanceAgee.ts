// The aged balance: what each client owes, by how late it is. Invoices are
// grouped by client name, trimmed, case and accents ignored; an invoice counts
// what is left to pay on it in the bucket of its days late.

import { formatMontant, type Valeurs } from "./modele";
import { joursDeRetard } from "./echeances";
import { resteDe } from "./tva";

export const TITRE_BALANCE = "Balance âgée";
export const COLONNES_BALANCE = [
  "Client",
  "Non échu",
  "1–30 j",
  "31–60 j",
  "61–90 j",
  "> 90 j",
  "Total dû",
] as const;
export const MESSAGE_BALANCE_VIDE = "Aucune facture ne reste due.";

export interface LigneBalance {
  client: string;
  /** Non échu, 1–30, 31–60, 61–90, > 90 days. */
  tranches: [number, number, number, number, number];
  total: number;
}

export interface BalanceAgee {
  lignes: LigneBalance[];
  totaux: LigneBalance;
}

/** The key two client names share when they differ only by spaces, case or accents. */
export const cleClient = (nom: unknown): string =>
  String(nom ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();

/** Bucket of an invoice late by `jours` days: 0 not yet due, then 1–30, 31–60, 61–90, > 90. */
export function tranche(jours: number): 0 | 1 | 2 | 3 | 4 {
  if (jours <= 0) return 0;
  if (jours <= 30) return 1;
  if (jours <= 60) return 2;
  if (jours <= 90) return 3;
  return 4;
}

export function balanceAgee(
  factures: readonly Valeurs[],
  maintenant: Date,
  delai: number,
): BalanceAgee {
  const parClient = new Map<string, LigneBalance>();
  for (const f of factures) {
    if (f.est_exemple === true) continue;
    const reste = resteDe(f);
    if (reste <= 0) continue;
    const cle = cleClient(f.nom_client);
    let ligne = parClient.get(cle);
    if (!ligne) {
      ligne = {
        client: String(f.nom_client ?? "").trim() || "—",
        tranches: [0, 0, 0, 0, 0],
        total: 0,
      };
      parClient.set(cle, ligne);
    }
    ligne.tranches[tranche(joursDeRetard(f, maintenant, delai))] += reste;
    ligne.total += reste;
  }
  const lignes = [...parClient.values()].sort((a, b) =>
    a.client.localeCompare(b.client, "fr", { sensitivity: "base" }),
  );
  const totaux: LigneBalance = { client: "Total", tranches: [0, 0, 0, 0, 0], total: 0 };
  for (const l of lignes) {
    l.tranches.forEach((v, i) => (totaux.tranches[i] += v));
    totaux.total += l.total;
  }
  return { lignes, totaux };
}

/** A row as the screen and the document show it. */
export const cellulesBalance = (l: LigneBalance, devise: string): string[] => [
  l.client,
  ...l.tranches.map((v) => formatMontant(v, devise)),
  formatMontant(l.total, devise),
];
