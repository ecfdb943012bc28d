import { afterEach, describe, expect, it } from "vitest";
import { MODULE_CAISSE_SUIVI, MODULE_FACTURES_SUIVI } from "../modele/definitions";
import { moduleDeLOrganisme } from "../modele/echeances";
import { encaissement, lireMontantEncaisse } from "../modele/encaissement";
import type { Valeurs } from "../modele/modele";
import { nouveauBanc, type Banc } from "./essai";
import { encaisserFacture, MESSAGE_FACTURE_CHANGEE, TABLE_CAISSE } from "./encaissement";

const NBSP = "\u00a0";
const factures = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { suiviEcheances: true });
const facturesTva = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {
  suiviEcheances: true,
  assujettiTva: true,
  tauxTva: 18,
});
const caisse = MODULE_CAISSE_SUIVI;
const FACTURE: Valeurs = {
  numero_facture: "FAC-2027-0001",
  date_facture: "04/01/2027",
  nom_client: "Banque Atlantique",
  quantite: 1,
  prix_unitaire: 300000,
  montant_verse: 100000,
  mode_paiement: "Chèque",
  statut: "Acompte reçu",
};

describe("the amount of a payment", () => {
  it.each([
    ["200 000", 200000, { montant: 200000 }],
    ["50000", 200000, { montant: 50000 }],
    ["200 001", 200000, { erreur: `Le montant dépasse le reste dû (200${NBSP}000 FCFA).` }],
    ["0", 200000, { erreur: "Le montant encaissé doit être supérieur à zéro." }],
    ["", 200000, { erreur: "Le montant encaissé doit être supérieur à zéro." }],
  ])("%j against %i left", (saisi, reste, attendu) => {
    expect(lireMontantEncaisse(saisi, reste)).toEqual(attendu);
  });
  it("a decimal is refused as every number field refuses it", () => {
    expect(lireMontantEncaisse("1,5", 10)).toHaveProperty("erreur");
  });
});

describe("a payment on an invoice", () => {
  it.each([
    ["part of what is left", factures, 50000, 150000, 150000, "Acompte reçu"],
    ["all that is left", factures, 200000, 300000, 0, "Payée"],
    [
      "under VAT, the amount before tax is not all",
      facturesTva,
      200000,
      300000,
      54000,
      "Acompte reçu",
    ],
    ["under VAT, all of the amount with tax", facturesTva, 254000, 354000, 0, "Payée"],
  ])("%s", (_cas, module, montant, verse, reste, statut) => {
    const base = module === facturesTva ? { ...FACTURE, taux_tva: 18 } : FACTURE;
    const r = encaissement(module, caisse, base, { montant, date: "10/01/2027", mode: "Wave" }, [
      { numero_piece: "CAI-2027-0004" },
    ]);
    if ("erreur" in r) throw new Error(r.erreur);
    expect(r.facture).toMatchObject({
      montant_verse: verse,
      reste_a_payer: reste,
      statut,
      mode_paiement: "Wave",
    });
    expect(r.ecriture).toMatchObject({
      numero_piece: "CAI-2027-0005",
      date_operation: "10/01/2027",
      type_operation: "Encaissement contrat client",
      libelle_operation: "Règlement facture FAC-2027-0001 — Banque Atlantique",
      mode_paiement: "Wave",
      montant_entree: montant,
      montant_sortie: 0,
      statut: "Validé",
      piece_liee: "FAC-2027-0001",
    });
  });
  it("more than what is left is refused", () => {
    expect(
      encaissement(
        factures,
        caisse,
        FACTURE,
        { montant: 200001, date: "10/01/2027", mode: "Wave" },
        [],
      ),
    ).toEqual({ erreur: `Le montant dépasse le reste dû (200${NBSP}000 FCFA).` });
  });
});

describe("a payment in the store", () => {
  let banc: Banc;
  afterEach(() => banc?.base.close());

  it("the invoice and its cash record in one transaction, both journaled; a second payment over what is left writes nothing", async () => {
    banc = await nouveauBanc();
    const [stockee] = await banc.magasin.creerLot("factures_nettoyage", [FACTURE], "p");
    const avant = (await banc.magasin.lireJournal()).length;
    const d = { factures, caisse, montant: 150000, date: "10/01/2027", mode: "M-Pesa" };
    const apres = await encaisserFacture(banc.magasin, { ...d, facture: stockee! }, "p");
    expect(apres).toMatchObject({
      montant_verse: 250000,
      reste_a_payer: 50000,
      version_enregistrement: 2,
    });
    const [ecriture] = await banc.magasin.lireTable<Valeurs>(TABLE_CAISSE);
    expect(ecriture).toMatchObject({
      montant_entree: 150000,
      piece_liee: "FAC-2027-0001",
      mode_paiement: "M-Pesa",
    });
    const journal = (await banc.magasin.lireJournal()).slice(avant);
    expect(journal.map((e) => [e.action, e.cible.split(":")[0]])).toEqual([
      ["CREATION", "caisse_nettoyage"],
      ["MODIFICATION", "factures_nettoyage"],
    ]);
    // The sheet still shows version 1: refused, nothing written.
    await expect(encaisserFacture(banc.magasin, { ...d, facture: stockee! }, "p")).rejects.toThrow(
      MESSAGE_FACTURE_CHANGEE,
    );
    await expect(
      encaisserFacture(banc.magasin, { ...d, montant: 50001, facture: apres }, "p"),
    ).rejects.toThrow("Le montant dépasse le reste dû");
    expect(await banc.magasin.lireTable(TABLE_CAISSE)).toHaveLength(1);
    expect((await banc.magasin.lireJournal()).length).toBe(avant + 2);
  });
});
