// The dashboard's figures as the tables shown behind "Voir les chiffres" and
// printed in the monthly report: one text per cell, amounts in the product's
// amount format.

import { formatMontant } from "./modele";
import type { ChiffresTableau } from "./tableauDeBord";

export interface TableauChiffres {
  entetes: string[];
  lignes: string[][];
  /** Columns aligned right (numbers). */
  droite: number[];
}

export type CleGraphique =
  "factureEncaisse" | "impayes" | "marges" | "tresorerie" | "conformite" | "stock";

export const TITRES_GRAPHIQUES: Record<CleGraphique, string> = {
  factureEncaisse: "Facturé et encaissé par mois",
  impayes: "Impayés par ancienneté",
  marges: "Marge mensuelle par contrat",
  tresorerie: "Trésorerie par mode de paiement",
  conformite: "Conformité des passages",
  stock: "Stock sous le seuil",
};

/** What a chart with nothing to draw says instead. */
export const SANS_DONNEES: Record<CleGraphique, string> = {
  factureEncaisse: "Aucune facture ni aucun encaissement sur les 12 derniers mois.",
  impayes: "Aucune facture ne reste à payer.",
  marges: "Aucun contrat actif.",
  tresorerie: "Aucune opération de caisse validée.",
  conformite: "Aucun passage contrôlé sur les 12 derniers mois.",
  stock: "Aucun article sous son seuil.",
};

export const texteEntier = (n: number) =>
  new Intl.NumberFormat("fr-FR").format(n).replace(/[\u202f\u00a0]/g, "\u00a0");
export const textePourcent = (n: number | null) =>
  n === null ? "—" : `${String(n).replace(".", ",")}\u00a0%`;

/** The six tables of the figures. */
export function tableauxDesChiffres(
  c: ChiffresTableau,
  devise: string,
): Record<CleGraphique, TableauChiffres> {
  const montant = (n: number) => formatMontant(n, devise);
  const somme = <T>(l: readonly T[], f: (x: T) => number) => l.reduce((s, x) => s + f(x), 0);
  return {
    factureEncaisse: {
      entetes: ["Mois", "Facturé", "Encaissé"],
      lignes: c.factureEncaisse.map((m) => [m.libelle, montant(m.facture), montant(m.encaisse)]),
      droite: [1, 2],
    },
    impayes: {
      entetes: ["Ancienneté", "Factures", "Reste dû"],
      lignes: [
        ...c.impayes.map((t) => [t.tranche, texteEntier(t.nombre), montant(t.montant)]),
        [
          "Total",
          texteEntier(somme(c.impayes, (t) => t.nombre)),
          montant(somme(c.impayes, (t) => t.montant)),
        ],
      ],
      droite: [1, 2],
    },
    marges: {
      entetes: ["Contrat", "Site client", "Marge mensuelle"],
      lignes: c.marges.map((m) => [m.code, m.site, montant(m.marge)]),
      droite: [2],
    },
    tresorerie: {
      entetes: ["Mode", "Entrées", "Sorties", "Solde"],
      lignes: [
        ...c.tresorerie.map((t) => [
          t.mode,
          montant(t.entrees),
          montant(t.sorties),
          montant(t.solde),
        ]),
        [
          "Total",
          montant(somme(c.tresorerie, (t) => t.entrees)),
          montant(somme(c.tresorerie, (t) => t.sorties)),
          montant(somme(c.tresorerie, (t) => t.solde)),
        ],
      ],
      droite: [1, 2, 3],
    },
    conformite: {
      entetes: ["Mois", "Contrôlés", "Conformes", "Part conforme"],
      lignes: c.conformite.map((m) => [
        m.libelle,
        texteEntier(m.controles),
        texteEntier(m.conformes),
        textePourcent(m.part),
      ]),
      droite: [1, 2, 3],
    },
    stock: {
      entetes: ["Code", "Produit", "Stock actuel", "Seuil mini"],
      lignes: c.stock.premiers.map((a) => [
        a.code,
        a.designation,
        texteEntier(a.quantite),
        texteEntier(a.seuil),
      ]),
      droite: [2, 3],
    },
  };
}
