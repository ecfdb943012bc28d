import { describe, expect, it } from "vitest";
import { MODULE_FACTURES_COMPLET } from "../modele/definitions";
import { valeursCalculees } from "../modele/modele";
import { moduleSelonTva, NON_ASSUJETTI } from "../modele/tva";
import { enregistrementDuFormulaire, valeursEdition } from "./formulaire";

const CI = { assujetti: true, taux: 18 };

describe("an invoice made while subject, edited once the organisation is not", () => {
  it("keeps its rate, and its tax follows its amounts", () => {
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, CI);
    const stockee = {
      id: "f1",
      ...valeursCalculees(vue, { quantite: 1, prix_unitaire: 1_000_000, taux_tva: 18 }),
    };
    const sans = moduleSelonTva(MODULE_FACTURES_COMPLET, NON_ASSUJETTI);
    const edition = { ...valeursEdition(sans, stockee), quantite: 2 };
    expect(enregistrementDuFormulaire(sans, edition, "f1")).toMatchObject({
      taux_tva: 18,
      montant_total: 2_000_000,
      montant_tva: 360_000,
      montant_ttc: 2_360_000,
      reste_a_payer: 2_360_000,
    });
    const neuve = valeursCalculees(sans, { quantite: 1, prix_unitaire: 1000 });
    expect(Object.keys(neuve)).not.toContain("montant_tva");
  });
});
