// Invoices under VAT through the real host in browser mode, at desktop and
// phone sizes: the organisation ticks "Assujetti à la TVA" for Côte d'Ivoire
// and fills its identifiers, an invoice of 1 000 000 before tax shows its
// 180 000 of VAT and 1 180 000 with tax in the form, the list and the sheet,
// its PDF carries the totals, the amount in words and the identifiers, and a
// deleted invoice's number is never offered again.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BUREAU, TELEPHONE } from "../support/hote";
import { bancE2e } from "./banc";
import { champ, lireBase, ouvrirFiche, ouvrirModule } from "./espace-outils";
import { capture } from "./outils";
import { assujettir, CONTRAT_ABIDJAN as CONTRAT, plat } from "./tva";

const banc = bancE2e({ telechargements: false });

const FACTURES = "Facturation mensuelle, devis et encaissements clients";

const message = (page: Page) => page.locator(".esp-message span");
const dossier = () => join(banc.hote.profil, "Documents", "KORVEL Lustrado");
const pdfs = () => (existsSync(dossier()) ? readdirSync(dossier()) : []);

describe.each([
  ["bureau", BUREAU],
  ["telephone", TELEPHONE],
])("an invoice under VAT (%s)", (taille, viewport) => {
  it("1 000 000 before tax: 180 000 of VAT and 1 180 000 with tax in the form, the list, the sheet and the PDF", async () => {
    const page = await banc.session(viewport, { contrats_nettoyage: [CONTRAT] });
    await assujettir(page, taille);

    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Créer le premier élément" }).click();
    await page.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();
    expect(await champ(page, "taux_tva").inputValue()).toBe("18");
    await champ(page, "code_contrat").fill("CTR-ABJ-001");
    await expect
      .poll(async () => plat(await champ(page, "prix_unitaire").inputValue()))
      .toBe("1 000 000");
    await champ(page, "nom_client").fill("Banque Atlantique");
    await champ(page, "quantite").fill("1");
    await champ(page, "montant_verse").fill("0");
    await champ(page, "identifiant_fiscal_client").fill("1900321 B");
    expect(plat(await champ(page, "montant_total").inputValue())).toBe("1 000 000 FCFA");
    expect(plat(await champ(page, "montant_tva").inputValue())).toBe("180 000 FCFA");
    expect(plat(await champ(page, "montant_ttc").inputValue())).toBe("1 180 000 FCFA");
    expect(plat(await champ(page, "reste_a_payer").inputValue())).toBe("1 180 000 FCFA");
    // A rate with a comma reads as a rate; the figures follow at once.
    await champ(page, "taux_tva").fill("19,25");
    await expect
      .poll(async () => plat(await champ(page, "montant_tva").inputValue()))
      .toBe("192 500 FCFA");
    await champ(page, "taux_tva").fill("18");
    await expect
      .poll(async () => plat(await champ(page, "montant_ttc").inputValue()))
      .toBe("1 180 000 FCFA");
    await capture(page, `tva-formulaire-${taille}`);
    await page.locator(".esp-formulaire button[type=submit]").click();
    await expect.poll(() => message(page).textContent()).toBe("Enregistrement créé avec succès.");

    const [stockee] = (await lireBase(page, "factures_nettoyage")).lignes;
    expect(stockee).toMatchObject({
      taux_tva: 18,
      montant_total: 1000000,
      montant_tva: 180000,
      montant_ttc: 1180000,
      reste_a_payer: 1180000,
      statut: "Facturée / En attente",
      identifiant_fiscal_client: "1900321 B",
    });

    // The list: desktop columns HT, VAT and with tax; a phone shows its three short columns.
    const liste = page.locator(".esp-espace[data-vue=liste]");
    await liste.waitFor();
    await expect.poll(async () => plat(await liste.textContent())).toContain("1 000 000 FCFA");
    if (taille === "bureau") {
      const texte = plat(await liste.locator("table").first().textContent());
      expect(texte).toContain("180 000 FCFA");
      expect(texte).toContain("1 180 000 FCFA");
    }
    await capture(page, `tva-liste-${taille}`);

    await ouvrirFiche(page, page.getByText(String(stockee!.numero_facture)).first());
    const fiche = plat(await page.locator(".esp-fiche").textContent());
    expect(fiche).toContain("180 000 FCFA");
    expect(fiche).toContain("1 180 000 FCFA");
    await capture(page, `tva-fiche-${taille}`);

    const avant = new Set(pdfs());
    if (taille === "bureau") await page.getByRole("button", { name: "Exporter PDF" }).click();
    else {
      // A phone opens the A4 viewer, whose totals read as the PDF's, and saves from there.
      await page.getByRole("button", { name: "PDF interne" }).click();
      await page.getByTestId("visualiseur-a4-interne").waitFor();
      // the totals close the document: on its last page
      while (!(await page.getByRole("button", { name: "Suiv." }).isDisabled()))
        await page.getByRole("button", { name: "Suiv." }).click();
      const totaux = page.getByTestId("visualiseur-totaux");
      await totaux.waitFor();
      expect(plat(await totaux.textContent())).toBe(
        "Total HT1 000 000 FCFATVA 18 %180 000 FCFATotal TTC1 180 000 FCFADéjà encaissé0 FCFANet à payer1 180 000 FCFA",
      );
      await capture(page, "tva-visionneuse-telephone");
      await page.getByRole("button", { name: "Enregistrer PDF" }).click();
    }
    await expect
      .poll(() => pdfs().filter((f) => !avant.has(f)).length, { timeout: 15_000 })
      .toBe(1);
    const pdf = pdfs().find((f) => !avant.has(f))!;
    const texte = execFileSync("pdftotext", ["-layout", join(dossier(), pdf), "-"], {
      encoding: "utf8",
    }).replace(/\u00a0/g, " ");
    expect(texte).toMatch(/Total HT\s+1 000 000 FCFA/);
    expect(texte).toMatch(/TVA 18 %\s+180 000 FCFA/);
    expect(texte).toMatch(/Total TTC\s+1 180 000 FCFA/);
    expect(texte).toMatch(/Net à payer\s+1 180 000 FCFA/);
    expect(texte.replace(/\s+/g, " ")).toContain(
      "à la somme de un million cent quatre-vingt mille (1 180 000) francs CFA TTC.",
    );
    expect(texte).toContain("RCCM CI-ABJ-2021-B-12345 — NCC 2104567 K — Régime : Réel normal");
    expect(texte).toContain("N° contribuable client : 1900321 B");
  }, 120_000);
});

describe("invoice numbers", () => {
  it("the number of a deleted last invoice is never offered again", async () => {
    const page = await banc.session(BUREAU, { contrats_nettoyage: [CONTRAT] });
    await ouvrirModule(page, FACTURES);
    const annee = await page.evaluate(() => new Date().getFullYear());
    const creer = async () => {
      await page
        .getByRole("button", { name: /Créer le premier élément|Nouveau — Facture/ })
        .first()
        .click();
      await page.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();
      const numero = await champ(page, "numero_facture").inputValue();
      await champ(page, "code_contrat").fill("CTR-ABJ-001");
      await champ(page, "nom_client").fill("Banque Atlantique");
      await champ(page, "quantite").fill("1");
      await champ(page, "montant_verse").fill("0");
      await page.locator(".esp-formulaire button[type=submit]").click();
      await expect.poll(() => message(page).textContent()).toBe("Enregistrement créé avec succès.");
      return numero;
    };
    expect(await creer()).toBe(`FAC-${annee}-0001`);
    expect(await creer()).toBe(`FAC-${annee}-0002`);
    await ouvrirFiche(page, page.getByText(`FAC-${annee}-0002`).first());
    await page.locator(".esp-fiche").getByRole("button", { name: "Supprimer" }).click();
    await page
      .getByRole("dialog", { name: "Confirmer la suppression" })
      .getByRole("button", { name: "Confirmer la suppression" })
      .click();
    await expect
      .poll(() => message(page).textContent())
      .toBe("1 élément(s) supprimé(s) définitivement.");
    expect(await creer()).toBe(`FAC-${annee}-0003`);
  }, 120_000);
});
