// A phone and the real principal subject to VAT: the phone's invoice form takes
// the organisation's rate and shows the same VAT and amount with tax; the team
// server stores what the phone sends and the principal's pull brings it in as
// it was made; a number the phone deleted is not offered to it again.
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU } from "../support/hote";
import { capture, premierDemarrage, semerComptes } from "./outils";
import { champ, lireBase, ouvrirFiche, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { bancEquipe, connecterTelephone, messageEspace, partagerWifi } from "./telephone";
import { assujettir, CONTRAT_ABIDJAN, plat } from "./tva";

const FACTURES = "Facturation mensuelle, devis et encaissements clients";
/** A few pull cycles of 2 s: anything longer is a fault. */
const CYCLES = { timeout: 8000, intervals: [100, 250, 500] };

const banc = bancEquipe();
let principal: Page;
let telephone: Page;

beforeAll(async () => {
  principal = await banc.profil(BUREAU);
  await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
  await semerComptes(principal, [
    { identifiant: "tel0", nom_complet: "Téléphone 0", role: "gestionnaire", pin: "111111" },
  ]);
  await semerEnregistrements(principal, "contrats_nettoyage", [
    { ...CONTRAT_ABIDJAN, id: "ctr-abj" },
  ]);
}, 120_000);

async function creerSurTelephone(): Promise<string> {
  await telephone
    .getByRole("button", { name: /Créer le premier élément|Nouveau — Facture/ })
    .first()
    .click();
  await telephone.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();
  expect(await champ(telephone, "taux_tva").inputValue()).toBe("18");
  const numero = await champ(telephone, "numero_facture").inputValue();
  await champ(telephone, "code_contrat").fill("CTR-ABJ-001");
  await expect
    .poll(async () => plat(await champ(telephone, "prix_unitaire").inputValue()))
    .toBe("1 000 000");
  await champ(telephone, "nom_client").fill("Banque Atlantique");
  await champ(telephone, "quantite").fill("1");
  await champ(telephone, "montant_verse").fill("180 000");
  expect(plat(await champ(telephone, "montant_tva").inputValue())).toBe("180 000 FCFA");
  expect(plat(await champ(telephone, "montant_ttc").inputValue())).toBe("1 180 000 FCFA");
  expect(plat(await champ(telephone, "reste_a_payer").inputValue())).toBe("1 000 000 FCFA");
  expect(await champ(telephone, "statut").inputValue()).toBe("Acompte reçu");
  await telephone.locator(".esp-formulaire button[type=submit]").click();
  await expect
    .poll(() => messageEspace(telephone).textContent())
    .toBe("Enregistrement créé avec succès.");
  return numero;
}

describe("invoices under VAT on a phone", () => {
  it("the phone works with the same rules, and the principal keeps what it sent", async () => {
    await assujettir(principal, "principal");
    await partagerWifi(principal);
    telephone = await banc.telephone();
    await connecterTelephone(telephone, "tel0", "111111");
    await ouvrirModule(telephone, FACTURES);
    const numero = await creerSurTelephone();
    await capture(telephone, "tva-telephone-liste");
    await expect
      .poll(async () => (await lireBase(principal, "factures_nettoyage")).lignes.length, CYCLES)
      .toBe(1);
    const [recue] = (await lireBase(principal, "factures_nettoyage")).lignes;
    expect(recue).toMatchObject({
      numero_facture: numero,
      taux_tva: 18,
      montant_total: 1000000,
      montant_tva: 180000,
      montant_ttc: 1180000,
      montant_verse: 180000,
      reste_a_payer: 1000000,
      statut: "Acompte reçu",
    });

    // Deleted from the phone, its number is not given again there.
    await ouvrirFiche(telephone, telephone.getByText(numero).first());
    await telephone.locator(".esp-fiche").getByRole("button", { name: "Supprimer" }).click();
    await telephone
      .getByRole("dialog", { name: "Confirmer la suppression" })
      .getByRole("button", { name: "Confirmer la suppression" })
      .click();
    await expect
      .poll(async () => (await lireBase(principal, "factures_nettoyage")).lignes.length, CYCLES)
      .toBe(0);
    const suivant = await creerSurTelephone();
    expect(suivant).not.toBe(numero);
    expect(Number(suivant.slice(-4))).toBe(Number(numero.slice(-4)) + 1);
  }, 120_000);
});
