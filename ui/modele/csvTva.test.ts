import { describe, expect, it } from "vitest";
import { ecrireCsv, lireCsv } from "./csv";
import { MODULE_FACTURES, MODULE_FACTURES_COMPLET } from "./definitions";
import { valeursCalculees } from "./modele";
import { moduleSelonTva, NON_ASSUJETTI } from "./tva";

const MAINTENANT = new Date(2026, 10, 29);
const assujetti = moduleSelonTva(MODULE_FACTURES_COMPLET, { assujetti: true, taux: 18 });
const facture = valeursCalculees(assujetti, {
  id: "f1",
  numero_facture: "FAC-2026-0001",
  date_facture: "29/11/2026",
  code_contrat: "CTR-LUS-001",
  nom_client: "Banque",
  quantite: 1,
  prix_unitaire: 1_000_000,
  taux_tva: 19.25,
  montant_verse: 0,
  mode_paiement: "Virement bancaire",
  statut: "Facturée / En attente",
  identifiant_fiscal_client: "1900321 B",
});

const entete = (texte: string) => texte.slice(1).split("\r\n")[0]!.split(";");

describe("CSV of invoices and VAT", () => {
  it("gains the VAT columns only when the organisation is subject", () => {
    const sans = entete(
      ecrireCsv(moduleSelonTva(MODULE_FACTURES_COMPLET, NON_ASSUJETTI), [facture]),
    );
    expect(sans).toEqual(entete(ecrireCsv(MODULE_FACTURES, [])));
    expect(sans).not.toContain("Total TTC");
    const avec = entete(ecrireCsv(assujetti, [facture]));
    expect(avec).toEqual([
      "N° facture / devis",
      "Date émission",
      "Contrat associé",
      "Société / Banque cliente",
      "Mois / Passages",
      "Tarif unitaire",
      "Total facturé",
      "Taux TVA (%)",
      "TVA",
      "Total TTC",
      "Encaissé",
      "Reste dû",
      "Règlement",
      "État paiement",
      "N° contribuable client",
      "Référence de certification",
      "Période & bon de commande",
    ]);
  });

  it("reads its own export back with the same rate and figures", () => {
    const texte = ecrireCsv(assujetti, [facture]);
    expect(texte).toContain(";1000000;19.25;192500;1192500;0;1192500;");
    const r = lireCsv(assujetti, texte, MAINTENANT);
    expect(r.ok && r.lignes[0]).toMatchObject({
      taux_tva: 19.25,
      montant_tva: 192_500,
      montant_ttc: 1_192_500,
      reste_a_payer: 1_192_500,
      identifiant_fiscal_client: "1900321 B",
    });
  });

  it.each([
    ["19,25", 19.25, 192_500],
    ["18", 18, 180_000],
    ["", 18, 180_000], // an empty rate takes the organisation's
  ])("a rate written %j reads as %d", (cellule, taux, tva) => {
    const r = lireCsv(
      assujetti,
      `quantite;prix_unitaire;taux_tva\n1;1 000 000;${cellule}`,
      MAINTENANT,
    );
    expect(r.ok && r.lignes[0]).toMatchObject({ taux_tva: taux, montant_tva: tva });
  });
});
