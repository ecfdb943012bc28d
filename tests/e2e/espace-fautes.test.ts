// Traps of the module workspace found in use: back requests over the A4
// viewer, retyping one part of a date, double clicks on writing buttons, typing
// over an amount, Escape in the calendar after a click on its background.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium, type HoteLance } from "../support/hote";
import { premierDemarrage } from "./outils";
import { champ, ouvrirModule, semerEnregistrements } from "./espace-outils";

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let onglet: Page;

beforeAll(async () => {
  hote = await demarrerHote();
  navigateur = await lancerChromium();
  contexte = await navigateur.newContext({ viewport: BUREAU });
  onglet = await contexte.newPage();
  await onglet.goto(hote.adresse);
  await premierDemarrage(onglet);
  await semerEnregistrements(onglet, "contrats_nettoyage", [
    {
      code_contrat: "CTR-LUS-001",
      site_client: "Agence Bancaire Centrale",
      type_local: "Banque & Agence financière",
      frequence_creneau: "3 passages / semaine",
      surface_m2: 300,
      cout_revient: 150000,
      prix_unitaire: 250000,
      statut: "Contrat actif",
    },
  ]);
});

afterAll(async () => {
  await contexte?.close();
  await navigateur?.close();
  await hote?.arreter();
});

const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const TABLETTE = { width: 800, height: 1000 };

/** The one tab of the file, reloaded at the given size: the session stays open, on the dashboard. */
async function page(taille = BUREAU): Promise<Page> {
  await onglet.setViewportSize(taille);
  await onglet.reload();
  await onglet.locator("[data-ecran=accueil]").waitFor();
  return onglet;
}

const vue = (p: Page) => p.locator(".esp-espace").getAttribute("data-vue");

describe("back requests over the A4 viewer", () => {
  it("after the viewer, back from a changed form asks, and back from a sheet returns to the list", async () => {
    const p = await page(TABLETTE);
    await ouvrirModule(p, CONTRATS);
    await p.getByRole("button", { name: "Ouvrir", exact: true }).click();
    await p.locator(".esp-espace[data-vue=fiche]").waitFor();
    const retour = p.locator(".entete").getByRole("button", { name: "Retour", exact: true });

    // The viewer closes by its own button, then back leaves the sheet for the list.
    await p.getByRole("button", { name: "Aperçu" }).click();
    const visionneuse = p.getByTestId("visualiseur-a4-interne");
    await visionneuse.waitFor();
    await p.getByRole("button", { name: "Fermer le visualiseur documentaire" }).click();
    expect(await visionneuse.count()).toBe(0);
    await retour.click();
    await p.locator(".esp-espace[data-vue=liste]").waitFor();
    expect(await p.locator("[data-ecran]").getAttribute("data-ecran")).toBe("module");

    // Again through the viewer, which its "Retour" closes.
    await p.getByRole("button", { name: "Ouvrir", exact: true }).click();
    await p.getByRole("button", { name: "Aperçu" }).click();
    await visionneuse.waitFor();
    await p.getByRole("button", { name: "Retour à l'écran précédent" }).click();
    expect(await visionneuse.count()).toBe(0);
    expect(await vue(p)).toBe("fiche");

    // Then an edit: back asks before anything is lost.
    await p.locator(".esp-fiche").getByRole("button", { name: "Modifier" }).click();
    await champ(p, "site_client").fill("Agence Bancaire Nord");
    await retour.click();
    const dialogue = p.getByRole("dialog", { name: "Modifications non enregistrées" });
    await dialogue.waitFor();
    // A back request over the dialog (the veil covers the header: the request is
    // sent to its button directly) closes the dialog and keeps the edit.
    await retour.dispatchEvent("click");
    expect(await dialogue.count()).toBe(0);
    expect(await champ(p, "site_client").inputValue()).toBe("Agence Bancaire Nord");
    expect(await p.locator("main").getAttribute("aria-label")).toBe(
      "Modifier — Contrat / Site pro",
    );
  });
});
