// The keyboard in Chromium at desktop and phone sizes: every dialog closes on
// Escape wherever the focus is, keeps Tab inside and gives the focus back to
// what opened it; every file chooser is reached with Tab and opened with Enter.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { bancE2e, FACTURE_SEMEE, TAILLES } from "./banc";
import { champ, ouvrirEcran, ouvrirFiche, ouvrirModule } from "./espace-outils";
import { MODULES } from "../../ui/modele/definitions";
import { questionsDuModule } from "../../ui/training/formation";

const banc = bancE2e();
const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const CONTRATS = MODULES[0]!;

async function demarrer(viewport: { width: number; height: number }): Promise<Page> {
  const page = await banc.session(viewport, { factures_nettoyage: [FACTURE_SEMEE] });
  await ouvrirModule(page, FACTURES);
  return page;
}

const idActif = () => document.activeElement?.id ?? "";
const dansDialogue = (dialogue: Locator) =>
  dialogue.evaluate((d) => d.contains(document.activeElement));

/** Escape with the focus dropped on the page closes the dialog. */
async function echapDepuisLaPage(page: Page, dialogue: Locator) {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("Escape");
  await dialogue.waitFor({ state: "detached" });
}

/** Twenty Tabs and Shift+Tabs never leave the dialog. */
async function tabResteDedans(page: Page, dialogue: Locator) {
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
    expect(await dansDialogue(dialogue)).toBe(true);
  }
}

async function nouveauFormulaire(page: Page) {
  await page
    .getByRole("button", { name: /Nouveau|Créer/ })
    .first()
    .click();
  await page.locator(".esp-espace[data-vue=formulaire]").waitFor();
}

describe.each(TAILLES)("dialogs at %s size", (_taille, viewport) => {
  it("a form opens with the focus in its first field", async () => {
    const page = await demarrer(viewport);
    await nouveauFormulaire(page);
    await expect.poll(() => page.evaluate(idActif)).toBe("formulaire-numero_facture");
  });

  it("quick creation: focus in, Tab inside, Escape from the page, focus back on +", async () => {
    const page = await demarrer(viewport);
    await nouveauFormulaire(page);
    const plus = page.getByRole("button", { name: "Créer rapidement : Contrat / Site" });
    await plus.click();
    const dialogue = page.getByRole("dialog", { name: /Création rapide/ });
    await dialogue.waitFor();
    expect(await dansDialogue(dialogue)).toBe(true);
    await tabResteDedans(page, dialogue);
    await page.keyboard.press("Escape");
    await dialogue.waitFor({ state: "detached" });
    await expect.poll(() => plus.evaluate((b) => b === document.activeElement)).toBe(true);
    await plus.click();
    await dialogue.waitFor();
    await echapDepuisLaPage(page, dialogue);
  });

  it("unsaved changes: Escape from the page keeps the form and what is typed", async () => {
    const page = await demarrer(viewport);
    await nouveauFormulaire(page);
    await champ(page, "nom_client").fill("Client pressé");
    await page.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    const dialogue = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await dialogue.waitFor();
    await tabResteDedans(page, dialogue);
    await echapDepuisLaPage(page, dialogue);
    expect(await champ(page, "nom_client").inputValue()).toBe("Client pressé");
  });

  it("the A4 viewer keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const page = await demarrer(viewport);
    await ouvrirFiche(page, page.getByText(FACTURE_SEMEE.numero_facture).first());
    const apercu = page.getByRole("button", { name: "Aperçu", exact: true });
    await apercu.click();
    const dialogue = page.getByRole("dialog", { name: /Visualiseur PDF A4/ });
    await dialogue.waitFor();
    expect(await dansDialogue(dialogue)).toBe(true);
    await tabResteDedans(page, dialogue);
    await page.keyboard.press("Escape");
    await dialogue.waitFor({ state: "detached" });
    await expect.poll(() => apercu.evaluate((b) => b === document.activeElement)).toBe(true);
    await apercu.click();
    await dialogue.waitFor();
    await echapDepuisLaPage(page, dialogue);
  });

  it("the certificate, once downloaded: Tab inside, Escape from the page, focus back", async () => {
    const page = await demarrer(viewport);
    await ouvrirEcran(page, "Formation");
    const carte = page.locator(`article[data-module=${CONTRATS.id}]`);
    await carte.getByRole("button", { name: "Passer l'évaluation (/20)" }).click();
    const quiz = page.getByTestId("quiz-formation");
    for (const [n, q] of questionsDuModule(CONTRATS).entries()) {
      await quiz
        .getByRole("group", { name: `Question ${n + 1}/5 — ${q.enonce}` })
        .getByLabel(q.reponses[q.bonne]!, { exact: true })
        .check();
    }
    await quiz.getByRole("button", { name: "Corriger et noter (/20)" }).click();
    const ouvrir = carte.getByRole("button", { name: "Certificat officiel" });
    await ouvrir.click();
    const dialogue = page.getByRole("dialog", { name: "Titre officiel KORVEL" });
    await dialogue.waitFor();
    const telecharger = dialogue.getByRole("button", { name: "Télécharger en PDF officiel" });
    await telecharger.click();
    await page.getByText(/^Fichier enregistré dans : /).waitFor({ timeout: 60_000 });
    // The download keeps the focus in the dialog, on its button.
    await expect.poll(() => telecharger.evaluate((b) => b === document.activeElement)).toBe(true);
    await tabResteDedans(page, dialogue);
    await echapDepuisLaPage(page, dialogue);
    await expect.poll(() => ouvrir.evaluate((b) => b === document.activeElement)).toBe(true);
  }, 120_000);

  it("the backup dialog closes on Escape from the page", async () => {
    const page = await demarrer(viewport);
    await ouvrirEcran(page, "Paramètres");
    await page.getByRole("button", { name: /Exporter sauvegarde/ }).click();
    const dialogue = page.getByRole("dialog", { name: /Sauvegarde chiffrée/ });
    await dialogue.waitFor();
    await tabResteDedans(page, dialogue);
    await echapDepuisLaPage(page, dialogue);
  });
});

/** Presses Tab until the focus is on `cible`; false after `max` presses. */
async function tabJusqua(page: Page, cible: Locator, max = 120): Promise<boolean> {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press("Tab");
    if (await cible.evaluate((el) => el === document.activeElement)) return true;
  }
  return false;
}

describe.each(TAILLES)("file choosers at %s size", (_taille, viewport) => {
  it("Importer CSV is reached with Tab and opened with Enter", async () => {
    const page = await demarrer(viewport);
    const outils = page.getByRole("button", { name: /^Outils/ });
    if (await outils.isVisible()) await outils.click();
    const choix = page.getByRole("button", { name: "Importer CSV" });
    await page.locator("body").focus();
    expect(await tabJusqua(page, choix)).toBe(true);
    const [selecteur] = await Promise.all([
      page.waitForEvent("filechooser"),
      page.keyboard.press("Enter"),
    ]);
    expect(selecteur.isMultiple()).toBe(false);
  });

  it.each([
    "Restaurer sauvegarde",
    "Importer mon logo",
    "Importer ma signature",
    "Importer mon cachet",
  ])("%s is reached with Tab and opened with Enter", async (nom) => {
    const page = await demarrer(viewport);
    await ouvrirEcran(page, "Paramètres");
    const choix = page.getByRole("button", { name: nom });
    await choix.waitFor();
    await page.locator("body").focus();
    expect(await tabJusqua(page, choix, 200)).toBe(true);
    const [selecteur] = await Promise.all([
      page.waitForEvent("filechooser"),
      page.keyboard.press("Enter"),
    ]);
    expect(selecteur.isMultiple()).toBe(false);
  });
});
