// A4 documents through the real host in browser mode: the viewer paginates,
// zooms and closes with Escape; "Enregistrer PDF", "Exporter PDF" and "Fiche
// vierge" write real PDF files under the profile's Documents folder; printing
// hands the print page to a hidden frame.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { BUREAU, RACINE } from "../support/hote";
import { bancE2e } from "./banc";
import { ouvrirModule } from "./espace-outils";

const banc = bancE2e();
let page: Page;

const MODULE = "Contrats, sites pros et barèmes d'entretien";
const dossier = () => join(banc.hote.profil, "Documents", "KORVEL Lustrado");
const pdfs = () => (existsSync(dossier()) ? readdirSync(dossier()) : []);
const visionneuse = () => page.getByTestId("visualiseur-a4-interne");

beforeAll(async () => {
  page = await banc.session(BUREAU, {
    contrats_nettoyage: Array.from({ length: 25 }, (_, i) => ({
      code_contrat: `CTR-E2E-${String(i + 1).padStart(3, "0")}`,
      site_client: `Agence ${i + 1}`,
      type_local: "Banque & Agence financière",
      frequence_creneau: "3 passages / semaine",
      surface_m2: 100 + i,
      cout_revient: 10000,
      prix_unitaire: 20000,
      marge_unitaire: 10000,
      statut: "Contrat actif",
      observations: "",
    })),
  });
  await ouvrirModule(page, MODULE);
}, 120_000);

describe("A4 documents in the workspace", () => {
  it("'Aperçu' opens the viewer on the list, which paginates and zooms", async () => {
    await page.getByRole("button", { name: "Aperçu" }).click();
    await visionneuse().waitFor();
    expect(await visionneuse().getAttribute("data-pdf-source")).toBe("a4-proportionnel");
    expect(await visionneuse().getAttribute("aria-label")).toBe(
      `Visualiseur PDF A4 : État — ${MODULE}`,
    );
    // 25 rows in landscape: pages of 10
    await expect.poll(() => page.getByTestId("visualiseur-page").textContent()).toBe("Page 1 / 3");
    expect(await visionneuse().locator("tbody tr").count()).toBe(10);
    expect(await visionneuse().locator("tr.totaux").count()).toBe(0);
    expect(await page.getByTestId("visualiseur-signature").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Préc." }).isDisabled()).toBe(true);
    mkdirSync(join(RACINE, "build", "screens"), { recursive: true });
    await page.screenshot({ path: join(RACINE, "build", "screens", "visionneuse-liste.png") });

    await page.getByRole("button", { name: "Suiv." }).click();
    await page.getByRole("button", { name: "Suiv." }).click();
    expect(await page.getByTestId("visualiseur-page").textContent()).toBe("Page 3 / 3");
    expect(await page.getByRole("button", { name: "Suiv." }).isDisabled()).toBe(true);
    expect(await visionneuse().locator("tbody tr:not(.totaux)").count()).toBe(5);
    expect(await visionneuse().locator("tr.totaux").textContent()).toContain("TOTAL (25)");
    expect(await page.getByTestId("visualiseur-signature").textContent()).toContain(
      "Signature et cachet",
    );

    for (let i = 0; i < 15; i++) await page.getByRole("button", { name: "Zoom arrière" }).click();
    expect(await page.getByTestId("visualiseur-zoom").textContent()).toBe("20 %");
    await page.getByRole("button", { name: "Largeur" }).click();
    await expect
      .poll(async () =>
        Number((await page.getByTestId("visualiseur-zoom").textContent())!.slice(0, -2)),
      )
      .toBeGreaterThan(20);
  });

  it("'Enregistrer PDF' writes a landscape PDF under Documents through the host", async () => {
    const avant = pdfs().length;
    await page.getByRole("button", { name: "Enregistrer PDF" }).click();
    await expect.poll(() => pdfs().length, { timeout: 15_000 }).toBe(avant + 1);
    const nom = pdfs().find((f) => /^module1-landscape-\d+\.pdf$/.test(f));
    expect(nom).toBeDefined();
    await expect
      .poll(() => visionneuse().locator("[role=status]").textContent())
      .toContain(`Fichier enregistré dans : ${join(dossier(), nom!)} (Paysage (A4 horizontal))`);
    const infos = execFileSync("pdfinfo", [join(dossier(), nom!)], { encoding: "utf8" });
    expect(infos).toMatch(/Pages:\s+[1-9]/);
    expect(infos).toMatch(/Page size:\s+841\.89 x 595\.28 pts/);
  });

  it("the orientation radio switches the viewer and back to page 1", async () => {
    await page.getByRole("button", { name: "Préc." }).click();
    expect(await page.getByTestId("visualiseur-page").textContent()).toBe("Page 2 / 3");
    await visionneuse().getByRole("radio", { name: "Portrait" }).click();
    await expect.poll(() => page.getByTestId("visualiseur-page").textContent()).toBe("Page 1 / 2");
    expect(await visionneuse().locator("tbody tr").count()).toBe(16);
  });

  it("Escape closes the viewer", async () => {
    await page.keyboard.press("Escape");
    await visionneuse().waitFor({ state: "detached" });
  });

  it("'Fiche vierge' exports the blank form at once", async () => {
    await page.getByRole("button", { name: "Fiche vierge" }).click();
    // the list orientation was changed in this view: the blank form follows it
    await expect
      .poll(() => pdfs(), { timeout: 15_000 })
      .toContain("fiche-vierge-module1-portrait.pdf");
    const texte = execFileSync(
      "pdftotext",
      [join(dossier(), "fiche-vierge-module1-portrait.pdf"), "-"],
      { encoding: "utf8" },
    );
    expect(texte).toContain("Repère");
  });

  it("the record sheet prints through a hidden frame and exports its PDF", async () => {
    await page.getByRole("button", { name: "Ouvrir" }).first().click();
    await page.locator(".esp-espace[data-vue=fiche]").waitFor();
    await page.evaluate(() => {
      // keep the dialog from opening in the test browser
      window.print = () => undefined;
      new MutationObserver((changes) => {
        for (const c of changes)
          c.addedNodes.forEach((n) => {
            if (n instanceof HTMLIFrameElement && n.contentWindow)
              n.contentWindow.print = () => undefined;
          });
      }).observe(document.body, { childList: true });
    });
    await page.getByRole("button", { name: "Imprimer", exact: true }).click();
    const cadre = page.frameLocator("iframe[aria-hidden=true]");
    await expect.poll(() => cadre.locator("h1").textContent()).toBe("Contrat / Site pro");
    expect(await cadre.locator("html").getAttribute("lang")).toBe("fr");
    await expect
      .poll(() => page.locator(".esp-espace").textContent())
      .toContain("Aperçu d'impression A4 envoyé vers l'imprimante. (Portrait (A4 vertical))");
    await expect
      .poll(() => page.locator("iframe[aria-hidden=true]").count(), { timeout: 6000 })
      .toBe(0);

    const avant = pdfs().length;
    await page.getByRole("button", { name: "Exporter PDF" }).click();
    await expect.poll(() => pdfs().length, { timeout: 15_000 }).toBe(avant + 1);
    expect(pdfs().some((f) => /^module1-portrait-\d+\.pdf$/.test(f))).toBe(true);
  });

  it("the record sheet's 'Aperçu' shows one page with its reference", async () => {
    await page.getByRole("button", { name: "Aperçu" }).click();
    await visionneuse().waitFor();
    expect(await page.getByTestId("visualiseur-page").textContent()).toBe("Page 1 / 1");
    expect(await visionneuse().textContent()).toContain("Réf. : CTR-E2E-");
    await page.getByRole("button", { name: "Fermer le visualiseur documentaire" }).click();
    await visionneuse().waitFor({ state: "detached" });
  });
});
