// The steps the VAT end-to-end files share: an organisation of Côte d'Ivoire
// subject to VAT, set from the settings screen, and its contract of 1 000 000.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { capture } from "./outils";
import { ouvrirEcran } from "./espace-outils";

export const CONTRAT_ABIDJAN = {
  code_contrat: "CTR-ABJ-001",
  site_client: "Banque Atlantique Plateau",
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 800,
  cout_revient: 600000,
  prix_unitaire: 1000000,
  statut: "Contrat actif",
};

/** Spaces of every kind as plain spaces, to compare formatted amounts. */
export const plat = (t: string | null) => (t ?? "").replace(/[\s\u00a0\u202f]+/g, " ").trim();

/** The settings screen: Côte d'Ivoire, subject to VAT at 18 %, its identifiers filled. */
export async function assujettir(page: Page, taille: string) {
  await ouvrirEcran(page, "Paramètres");
  await page
    .getByRole("heading", { name: "Identité de votre entreprise et documents A4" })
    .waitFor();
  await page.getByLabel("Entreprise *").fill("Éclat Pro Abidjan");
  await page.getByLabel("Pays & devise").selectOption("CI");
  expect(await page.getByLabel("Taux de TVA (%)").count()).toBe(0);
  await page.getByLabel("Assujetti à la TVA").check();
  expect(await page.getByLabel("Taux de TVA (%)").inputValue()).toBe("18");
  // A rate with three decimals is refused with its reason; the identity is not saved.
  await page.getByLabel("Taux de TVA (%)").fill("18,255");
  await page.getByRole("button", { name: "Enregistrer l'identité" }).click();
  await expect
    .poll(() => page.locator(".barre-message-parametres span").textContent())
    .toBe(
      "Le champ « Taux de TVA (%) » attend un taux de 0 à 100, avec deux décimales au plus (« 18,255 » refusé).",
    );
  await page.getByLabel("Taux de TVA (%)").fill("18");
  await page.getByLabel("RCCM").fill("CI-ABJ-2021-B-12345");
  await page.getByLabel("NCC").fill("2104567 K");
  await page.getByLabel("Régime fiscal").fill("Réel normal");
  await page.getByLabel("Centre des impôts").fill("CME Plateau");
  await page.getByLabel("Coordonnées bancaires").fill("SGCI Plateau\nIBAN CI93 CI00 8010 1234");
  await capture(page, `tva-parametres-${taille}`);
  await page.getByRole("button", { name: "Enregistrer l'identité" }).click();
  await expect
    .poll(() => page.locator(".barre-message-parametres span").textContent())
    .toBe("Identité et préférences documentaires enregistrées.");
}
