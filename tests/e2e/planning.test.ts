// The week's planning in Chromium at both sizes: two active contracts (daily
// evening, three a week) and a suspended one give 8 passages for next week,
// shown first, then created; a second run adds none; the week view shows them
// per team and per site, a card opens its sheet and moves its state on; the
// printed plan is an A4 landscape PDF read back as text and as an image.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { bancE2e, lireTablePage, TAILLES } from "./banc";
import { champ, ouvrirModule } from "./espace-outils";
import { capture } from "./outils";
import { decalerJours, joursDeLaSemaine, lundiDe } from "../../ui/modele/planning";
import { CONTRATS_PLANNING } from "./planning-outils";

const PLANNING = "Planning interventions, horaires soir/nuit et contrôle";
const PASSAGES = "interventions_nettoyage";

const banc = bancE2e();
const message = (p: Page) => p.locator(".esp-message span");

/** Opens "Générer le planning" from the tools (the drawer on a phone). */
async function ouvrirGeneration(page: Page, telephone: boolean) {
  if (telephone) await page.getByRole("button", { name: /^Outils/ }).click();
  await page.getByRole("button", { name: "Générer le planning" }).click();
  return page.getByRole("dialog", { name: "Générer le planning" });
}

describe.each(TAILLES)("planning the week (%s)", (nom, taille) => {
  const telephone = nom === "téléphone";

  it("shows then creates the 8 missing passages of next week; a second run adds none", async () => {
    const page = await banc.session(taille, { contrats_nettoyage: CONTRATS_PLANNING });
    const maintenant = new Date(await page.evaluate(() => Date.now()));
    const lundi = decalerJours(lundiDe(maintenant), 7);
    await ouvrirModule(page, PLANNING);

    const dialogue = await ouvrirGeneration(page, telephone);
    await dialogue.getByText(`Semaine du ${lundi}`).waitFor();
    await expect.poll(() => dialogue.locator("tbody tr").count()).toBe(8);
    expect(await dialogue.getByText("Showroom fermé").count()).toBe(0);
    expect(await lireTablePage(page, PASSAGES)).toHaveLength(0);
    await capture(page, `planning-generer-${nom}`);
    // a double click creates the week once
    await dialogue.getByRole("button", { name: "Planifier 8 passages" }).dblclick();
    await expect
      .poll(() => message(page).textContent())
      .toBe(`8 passages planifiés pour la semaine du ${lundi}.`);
    const passages = await lireTablePage(page, PASSAGES);
    expect(passages).toHaveLength(8);
    const jours = joursDeLaSemaine(lundi);
    const par = (code: string) =>
      passages
        .filter((p) => p.code_contrat === code)
        .map((p) => p.date_intervention)
        .sort((a, b) => jours.indexOf(String(a)) - jours.indexOf(String(b)));
    expect(par("CON-2027-0001")).toEqual(jours.slice(0, 5));
    expect(par("CON-2027-0002")).toEqual([jours[0], jours[2], jours[4]]);
    const banque = passages.find((p) => p.code_contrat === "CON-2027-0001")!;
    expect(banque).toMatchObject({
      creneau_horaire: "Nuit / Bancaire (20h\u201323h30)",
      equipe_affectee: "Équipe A Banques",
      statut: "Planifiée",
      nb_agents: 1,
      duree_heures: 3,
    });
    const journal = await lireTablePage<{ action: string; details: string }>(page, "journal");
    expect(journal.filter((e) => e.action === "PLANIFICATION_SEMAINE")).toHaveLength(1);
    expect(journal.filter((e) => e.action === "CREATION")).toHaveLength(8);

    const encore = await ouvrirGeneration(page, telephone);
    await encore.getByText(`Le planning de la semaine du ${lundi} est déjà complet.`).waitFor();
    expect(await encore.getByRole("button", { name: /^Planifier/ }).count()).toBe(0);
    await encore.getByRole("button", { name: "Annuler" }).click();
    expect(await lireTablePage(page, PASSAGES)).toHaveLength(8);

    // The week view opens on the planned week, passages apart until they get a team.
    await page.getByRole("button", { name: "Semaine", exact: true }).click();
    await page.locator(`.sem-vue[data-lundi="${lundi}"]`).waitFor();
    const aAffecter = page.locator(".sem-a-affecter");
    if (telephone) {
      // one day at a time: Monday of that week holds both sites
      await page.getByRole("heading", { level: 2, name: /^Lundi / }).waitFor();
      await expect.poll(() => page.locator(".sem-carte").count()).toBe(2);
      await aAffecter.getByText("Siège Atlantique").waitFor();
      await page.getByRole("button", { name: "Jour suivant" }).click();
      await page.getByRole("heading", { level: 2, name: /^Mardi / }).waitFor();
      await expect.poll(() => page.locator(".sem-carte").count()).toBe(1);
      expect(await aAffecter.count()).toBe(0);
      await page.getByRole("button", { name: "Jour précédent" }).click();
    } else {
      await expect.poll(() => page.locator(".sem-carte").count()).toBe(8);
      await expect.poll(() => aAffecter.locator(".sem-carte").count()).toBe(3);
      const ligne = page.locator(".sem-rangee", { hasText: "Équipe A Banques" });
      await expect.poll(() => ligne.locator(".sem-carte").count()).toBe(5);
      await page.getByRole("button", { name: "Par site" }).click();
      const sites = page.locator(".sem-rangee:not(.sem-tete):not(.sem-a-affecter) .sem-libelle");
      await expect.poll(() => sites.allTextContents()).toEqual(["Agence Plateau"]);
      await expect.poll(() => aAffecter.locator(".sem-carte").count()).toBe(3);
      await page.getByRole("button", { name: "Par équipe" }).click();
    }
    await capture(page, `planning-semaine-${nom}`);

    // A card moves its state on; the rate follows.
    const carte = page.locator(".sem-carte", { hasText: "Agence Plateau" }).first();
    await carte.getByRole("button", { name: /^Changer l'état/ }).click();
    await page.getByRole("menuitem", { name: "Contrôlée & Conforme" }).click();
    await expect
      .poll(async () =>
        (await lireTablePage(page, PASSAGES)).filter((p) => p.statut === "Contrôlée & Conforme"),
      )
      .toHaveLength(1);
    await expect.poll(() => page.locator(".sem-taux").textContent()).toBe("100\u00a0%");
    // and opens the sheet
    await page
      .locator(".sem-carte", { hasText: "Agence Plateau" })
      .first()
      .locator(".sem-carte-ouvrir")
      .click();
    await page.locator(".esp-espace[data-vue=fiche]").waitFor();
    await page.getByText("Équipe A Banques").first().waitFor();
  }, 120_000);
});

describe("the printed week", () => {
  it("is an A4 landscape PDF, one table per team under the organisation's header", async () => {
    const page = await banc.session(TAILLES[0][1], { contrats_nettoyage: CONTRATS_PLANNING });
    const maintenant = new Date(await page.evaluate(() => Date.now()));
    const lundi = decalerJours(lundiDe(maintenant), 7);
    await ouvrirModule(page, PLANNING);
    const dialogue = await ouvrirGeneration(page, false);
    await dialogue.getByRole("button", { name: "Planifier 8 passages" }).click();
    await message(page)
      .getByText(/passages planifiés/)
      .waitFor();
    await page.getByRole("button", { name: "Semaine", exact: true }).click();
    await page.locator(`.sem-vue[data-lundi="${lundi}"]`).waitFor();
    await page.getByRole("button", { name: "Planning de la semaine" }).click();
    const doc = page.getByRole("dialog", { name: `Planning de la semaine du ${lundi}` });
    await doc.getByText("Équipe A Banques").waitFor();
    const nomPdf = `planning-semaine-${lundi.split("/").reverse().join("-")}.pdf`;
    const pdf = join(banc.hote.profil, "Documents", "KORVEL Lustrado", nomPdf);
    await doc.getByRole("button", { name: "Enregistrer PDF" }).click();
    await expect
      .poll(() => doc.locator("[role=status]").textContent(), { timeout: 15_000 })
      .toBe(`Fichier enregistré dans : ${pdf} (Paysage (A4 horizontal))`);
    const dossier = mkdtempSync(join(tmpdir(), "planning-pdf-"));
    try {
      const texte = execFileSync("pdftotext", ["-layout", pdf, "-"]).toString();
      expect(texte).toContain("PLANNING DE LA SEMAINE DU");
      expect(texte).toContain("Mon Entreprise");
      expect(texte).toContain("Équipe A Banques");
      expect(texte).toContain("À affecter");
      expect(texte).toContain("Agence Plateau");
      expect(texte).toContain("Siège Atlantique");
      expect(texte).not.toContain("Showroom fermé");
      expect(texte).toContain(`Lun ${lundi.slice(0, 5)}`);
      const infos = execFileSync("pdfinfo", [pdf]).toString();
      expect(infos).toMatch(/Page size:\s+841\.\d+ x 595\.\d+ pts \(A4\)/);
      execFileSync("pdftoppm", ["-png", "-r", "80", "-f", "1", "-l", "1", pdf, join(dossier, "p")]);
      copyFileSync(
        join(dossier, "p-1.png"),
        join(process.cwd(), "build", "screens", "planning-semaine-pdf.png"),
      );
    } finally {
      rmSync(dossier, { recursive: true, force: true });
    }
  }, 120_000);
});

describe("a contract's days", () => {
  it("follow its frequency until a day is toggled, then stay as chosen", async () => {
    const page = await banc.session(TAILLES[0][1]);
    await ouvrirModule(page, "Contrats, sites pros et barèmes d'entretien");
    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    const jours = page.getByRole("group", { name: "Jours de passage" });
    const presses = () =>
      jours.locator("button[aria-pressed=true]").evaluateAll((b) => b.map((x) => x.textContent));
    await champ(page, "frequence_creneau").selectOption("3 passages / semaine");
    await expect.poll(presses).toEqual(["Lun", "Mer", "Ven"]);
    await champ(page, "frequence_creneau").selectOption("Quotidien soir (18h\u201321h)");
    await expect.poll(presses).toEqual(["Lun", "Mar", "Mer", "Jeu", "Ven"]);
    await jours.getByRole("button", { name: "Mer" }).click();
    await jours.getByRole("button", { name: "Sam" }).click();
    await expect.poll(presses).toEqual(["Lun", "Mar", "Jeu", "Ven", "Sam"]);
    await champ(page, "frequence_creneau").selectOption("Hebdomadaire & Week-end");
    // chosen days stay once set
    await expect.poll(presses).toEqual(["Lun", "Mar", "Jeu", "Ven", "Sam"]);
    await capture(page, "planning-jours-contrat");
    await jours.getByRole("button", { name: "Selon la fréquence" }).click();
    await expect.poll(presses).toEqual(["Sam"]);
    await jours.getByRole("button", { name: "Dim" }).click();
    await champ(page, "site_client").fill("Entrepôt du Port");
    await champ(page, "equipe_habituelle").fill("Équipe Port");
    await champ(page, "surface_m2").fill("500");
    await champ(page, "cout_revient").fill("100000");
    await champ(page, "prix_unitaire").fill("200000");
    await page.getByRole("button", { name: "Enregistrer", exact: true }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    const [c] = await lireTablePage(page, "contrats_nettoyage");
    expect(c).toMatchObject({ jours_passage: "Sam, Dim", equipe_habituelle: "Équipe Port" });
  }, 60_000);

  it("daily contracts follow the organisation's working days", async () => {
    const page = await banc.session(TAILLES[0][1], { contrats_nettoyage: CONTRATS_PLANNING });
    await page.getByRole("button", { name: "Paramètres" }).first().click();
    await page.getByRole("combobox", { name: "Jours ouvrés" }).selectOption("Lun\u2013Sam");
    await page.getByRole("button", { name: "Enregistrer l'identité" }).click();
    await page.getByText("Identité et préférences documentaires enregistrées.").waitFor();
    await ouvrirModule(page, PLANNING);
    const dialogue = await ouvrirGeneration(page, false);
    // 6 evenings at the bank, 3 at the offices
    await dialogue.getByRole("button", { name: "Planifier 9 passages" }).waitFor();
  }, 60_000);
});
