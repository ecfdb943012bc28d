// axe on every screen at desktop and phone sizes, light and dark, with the
// example records of every module loaded: no violation of any impact.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { MODULES } from "../../ui/modele/definitions";
import { bancE2e, TAILLES } from "./banc";
import { capture, violations } from "./outils";
import { ouvrirFiche, ouvrirModule } from "./espace-outils";

const banc = bancE2e();

type Taille = (typeof TAILLES)[number][0];

/** A tool screen from the desktop side bar (or header) or the phone's main menu. */
async function outil(page: Page, taille: Taille, laterale: string, tiroir: string) {
  if (taille === "bureau") {
    const bouton = page
      .getByRole("navigation", { name: "Navigation principale" })
      .getByRole("button", { name: laterale, exact: true });
    if ((await bouton.count()) > 0) await bouton.first().click();
    else await page.getByRole("button", { name: laterale }).first().click();
  } else {
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: tiroir })
      .click();
  }
}

async function sombre(page: Page, taille: Taille) {
  if (taille === "téléphone") {
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page.getByRole("button", { name: "Mode sombre" }).click();
  } else {
    await page.getByRole("button", { name: "Changer de thème" }).click();
  }
}

describe.each(TAILLES)("axe at %s size", (taille, viewport) => {
  it.each(["clair", "sombre"] as const)("every screen in the %s theme", async (theme) => {
    const tables: Record<string, Record<string, unknown>[]> = {};
    for (const m of MODULES) tables[m.table] = m.exemples.map((e) => ({ ...e }));
    const page = await banc.session(viewport, tables);
    if (theme === "sombre") await sombre(page, taille);
    const trouvees: string[] = [];
    const verifier = async (ecran: string) => {
      // A screen loaded when first shown is read once it is there, and what it
      // animates (a drawer, a fade) has ended before axe reads its colours.
      await page.locator(".chargement-ecran").waitFor({ state: "detached" });
      await page.evaluate(() =>
        Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
      );
      for (const v of await violations(page)) trouvees.push(`${ecran}: ${v}`);
      await capture(page, `axe-${ecran}-${taille}-${theme}`);
    };
    await page.locator("[data-ecran=accueil]").waitFor();
    await verifier("accueil");
    for (const m of MODULES) {
      await ouvrirModule(page, m.nom);
      await verifier(`liste-${m.id}`);
    }
    // Sheet, viewer and form of the last module opened.
    await ouvrirFiche(page, page.locator(".esp-tel-ligne, .esp-carte, tbody tr").first());
    await verifier("fiche");
    await page.getByRole("button", { name: "Aperçu", exact: true }).click();
    await page.getByRole("dialog", { name: /Visualiseur PDF A4/ }).waitFor();
    await verifier("visionneuse");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Modifier", exact: true }).click();
    await page.locator(".esp-espace[data-vue=formulaire]").waitFor();
    await verifier("formulaire");
    await page
      .getByRole("button", { name: /Choisir dans le calendrier/ })
      .first()
      .click();
    await page.getByRole("dialog", { name: /^Calendrier/ }).waitFor();
    await verifier("calendrier");
    await page.keyboard.press("Escape");
    await page.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    for (const [laterale, tiroir, nom] of [
      ["Paramètres", "Paramètres", "parametres"],
      ["Équipe", "Équipe & Wi-Fi", "equipe"],
      ["Audit", "Journal SHA-256", "journal"],
      ["Formation", "Formation", "formation"],
      ["Aide", "Aide interactive", "aide"],
      ["À propos", "À propos", "apropos"],
    ] as const) {
      await outil(page, taille, laterale, tiroir);
      await page.locator(`[data-ecran=${nom}]`).waitFor();
      await verifier(nom);
    }
    expect(trouvees).toEqual([]);
  });
});
