// VAT on invoices. An invoice keeps its own rate: the tax is the amount before
// tax times the rate, rounded to the nearest whole unit (halves upward), and
// what the client owes is the amount with tax less what was received. An
// invoice stored without a rate reads as rate 0, so its figures are unchanged.
//
// The module definitions hold every field; the fields marked `assujetti` are
// shown only to an organisation subject to VAT. `MODULES` holds the views of
// an organisation that is not, which is what every screen shows unless it
// asks for the view of the organisation's own regime (`moduleSelonTva`).

import { lireNombre, type DefinitionModule, type Valeurs } from "./modele";

/** What an organisation's VAT regime says to its invoices. */
export interface RegimeTva {
  assujetti: boolean;
  /** Rate in percent given to a new invoice. */
  taux: number;
}

export const NON_ASSUJETTI: RegimeTva = { assujetti: false, taux: 0 };

/** The regime an identity describes; a rate that is not a number from 0 to 100 reads as 0. */
export function regimeTva(identite: { assujettiTva?: unknown; tauxTva?: unknown }): RegimeTva {
  if (identite.assujettiTva !== true) return NON_ASSUJETTI;
  const taux = lireNombre(identite.tauxTva);
  return { assujetti: true, taux: taux >= 0 && taux <= 100 ? taux : 0 };
}

/** Amount before tax: quantity × unit price, never negative. */
export function montantHt(v: Valeurs, quantite = "quantite", prix = "prix_unitaire"): number {
  return Math.max(0, lireNombre(v[quantite]) * lireNombre(v[prix]));
}

/**
 * The tax on an amount at a rate in percent, to the nearest whole unit,
 * halves upward. Whole amounts and rates with two decimals are worked out
 * exactly (no binary fraction decides a half).
 */
export function montantTva(ht: number, taux: number): number {
  const centiemes = Math.round(taux * 100);
  const exact = Math.abs(taux * 100 - centiemes) < 1e-6;
  if (Number.isSafeInteger(ht) && ht >= 0 && centiemes >= 0 && exact) {
    // floor(ht × centiemes / 10000 + 1/2), in whole numbers.
    return Number((BigInt(ht) * BigInt(centiemes) * 2n + 10000n) / 20000n);
  }
  return Math.floor((ht * taux) / 100 + 0.5);
}

/** The rate stored on an invoice: absent, empty or not a number reads as 0. */
export const tauxDe = (v: Valeurs, cle = "taux_tva"): number => lireNombre(v[cle]);

/** Tax of an invoice from its own values. */
export const tvaDe = (v: Valeurs): number => montantTva(montantHt(v), tauxDe(v));

/** Amount with tax of an invoice from its own values. */
export const ttcDe = (v: Valeurs): number => montantHt(v) + tvaDe(v);

/** What is still owed: amount with tax less what was received, never negative. */
export const resteDe = (v: Valeurs): number => Math.max(0, ttcDe(v) - lireNombre(v.montant_verse));

const sansTva = new WeakMap<DefinitionModule, DefinitionModule>();

/** The definition without the fields an organisation not subject to VAT never sees (made once). */
export function sansChampsAssujetti(module: DefinitionModule): DefinitionModule {
  if (!module.champs.some((c) => c.assujetti)) return module;
  let vue = sansTva.get(module);
  if (!vue) {
    vue = {
      ...module,
      champs: module.champs.filter((c) => !c.assujetti),
      champsCaches: [...(module.champsCaches ?? []), ...module.champs.filter((c) => c.assujetti)],
    };
    sansTva.set(module, vue);
  }
  return vue;
}

const vues = new WeakMap<DefinitionModule, Map<string, DefinitionModule>>();

/**
 * The view of a module an organisation works with: `complet` is the full
 * definition. Not subject: the fields marked `assujetti` are left out, so
 * forms, lists, CSV files and documents are those of a module without VAT.
 * Subject: every field, the list columns of that regime, and new records take
 * the organisation's rate. Views are made once per regime and kept.
 */
export function moduleSelonTva(complet: DefinitionModule, regime: RegimeTva): DefinitionModule {
  if (!complet.champs.some((c) => c.assujetti)) return complet;
  const cle = regime.assujetti ? String(regime.taux) : "-";
  let parRegime = vues.get(complet);
  if (!parRegime) vues.set(complet, (parRegime = new Map()));
  const connue = parRegime.get(cle);
  if (connue) return connue;
  const vue: DefinitionModule = regime.assujetti
    ? {
        ...complet,
        champs: complet.champs.map((c) =>
          c.tauxOrganisme ? { ...c, auto: () => regime.taux } : c,
        ),
        colonnes: complet.colonnesAssujetti ?? complet.colonnes,
      }
    : sansChampsAssujetti(complet);
  parRegime.set(cle, vue);
  return vue;
}

/**
 * A record as a view shows it: a VAT figure the record was stored without (an
 * invoice made before the organisation was subject, an example) is worked out
 * from its other values, rate 0 when it has none; stored values are kept.
 */
export function avecTvaCalculee(module: DefinitionModule, enregistrement: Valeurs): Valeurs {
  let resultat: Valeurs | null = null;
  for (const champ of module.champs) {
    if (!champ.assujetti || champ.type !== "calcule" || !champ.calcule) continue;
    if (enregistrement[champ.cle] !== undefined) continue;
    resultat ??= { ...enregistrement };
    resultat[champ.cle] = champ.calcule(resultat);
  }
  return resultat ?? enregistrement;
}
