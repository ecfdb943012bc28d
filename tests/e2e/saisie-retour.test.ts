// Everyday use in Chromium at desktop and phone sizes: amounts that cannot be
// glued or misread, a new invoice's payment state, Back and Forward inside the
// application, a reload during an edit, and the first start reloaded on step 2.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { bancE2e, CONTRAT_SEME, FACTURE_SEMEE, TAILLES } from "./banc";
import { capture, deverrouiller, PIN_PROPRIETAIRE, verrouiller } from "./outils";
import { champ, choisirModule, lireBase, ouvrirFiche, ouvrirModule } from "./espace-outils";
import { SAISIES_REFUSEES } from "../../ui/espace/saisiesRefusees";

const banc = bancE2e();
const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const plat = (t: string | null) => (t ?? "").replace(/[\s\u00a0\u202f]+/g, " ").trim();

const demarrer = (viewport: { width: number; height: number }) =>
  banc.session(viewport, {
    contrats_nettoyage: [CONTRAT_SEME],
    factures_nettoyage: [FACTURE_SEMEE],
  });

async function nouvelleFacture(page: Page) {
  await ouvrirModule(page, FACTURES);
  await page.locator(".esp-espace[data-vue=liste]").waitFor();
  await page
    .getByRole("button", { name: /Nouveau|Créer/ })
    .first()
    .click();
  await page.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();
}

/** Opens the seeded invoice's sheet. */
const ouvrirFacture = (page: Page) =>
  ouvrirFiche(page, page.getByText(FACTURE_SEMEE.numero_facture).first());

const retourNavigateur = (page: Page) => page.evaluate(() => history.back());
const entreeHistorique = (page: Page) =>
  page.evaluate(() => (history.state as { korvel?: number } | null)?.korvel);
/**
 * Waits until the page stands still in its history: after a move, the page
 * adds the entry for the next Forward and steps back from it, and until that
 * step lands the current entry is the one above. The entry must stay the same
 * over several frames, as it does between a person's presses.
 */
async function auRepos(page: Page) {
  await page.evaluate(
    () =>
      new Promise<void>((fin) => {
        const lire = () => JSON.stringify(history.state);
        let vue = lire();
        let calmes = 0;
        const regarder = () =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              const maintenant = lire();
              calmes = maintenant === vue ? calmes + 1 : 0;
              vue = maintenant;
              if (calmes >= 4) fin();
              else regarder();
            }, 40),
          );
        regarder();
      }),
  );
}

/**
 * Forward, at a person's pace: from a page at rest, and then until the page
 * stands on the entry it landed on, since it steps back again from the entry
 * it adds for the next Forward and a traversal asked while that step is on
 * its way may cancel it.
 */
async function avantNavigateur(page: Page) {
  await auRepos(page);
  const avant = await entreeHistorique(page);
  await page.evaluate(() => history.forward());
  if (avant !== undefined) await expect.poll(() => entreeHistorique(page)).toBe(avant + 1);
}
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const moduleOuvert = (page: Page) => page.locator(".esp-espace").getAttribute("data-module");
const vue = (page: Page) => page.locator(".esp-espace").getAttribute("data-vue");
const ecran = (page: Page) => page.locator("[data-ecran]").first().getAttribute("data-ecran");

describe.each(TAILLES)("amounts at %s size", (taille, viewport) => {
  it("a click into a filled amount selects it, so typing replaces it", async () => {
    const page = await demarrer(viewport);
    await nouvelleFacture(page);
    await champ(page, "code_contrat").fill("CTR-LUS-001");
    await expect
      .poll(async () => plat(await champ(page, "prix_unitaire").inputValue()))
      .toBe("380 000");
    await champ(page, "quantite").fill("2");
    await champ(page, "prix_unitaire").click();
    await page.keyboard.type("380 000");
    await page.keyboard.press("Tab");
    expect(plat(await champ(page, "prix_unitaire").inputValue())).toBe("380 000");
    expect(plat(await champ(page, "montant_total").inputValue())).toBe("760 000 FCFA");
    // A second click inside the focused field places the caret as usual.
    await champ(page, "prix_unitaire").click();
    await champ(page, "prix_unitaire").click();
    const selection = await champ(page, "prix_unitaire").evaluate(
      (el: HTMLInputElement) => el.selectionEnd! - el.selectionStart!,
    );
    expect(selection).toBe(0);
    await capture(page, `saisie-montant-${taille}`);
  });

  it.each(SAISIES_REFUSEES)(
    "%s typed %j is refused with its message, and nothing is saved",
    async (cle, texte, attendu) => {
      const page = await demarrer(viewport);
      await nouvelleFacture(page);
      await champ(page, "code_contrat").fill("CTR-LUS-001");
      await champ(page, "nom_client").fill("Banque");
      await champ(page, "quantite").fill("1");
      await champ(page, "montant_verse").fill("0");
      await champ(page, cle).fill(texte);
      const erreur = page.locator(`#formulaire-${cle}-erreur`);
      await expect.poll(async () => plat(await erreur.textContent())).toBe(plat(attendu));
      await page.locator(".esp-formulaire button[type=submit]").click();
      await expect.poll(async () => plat(await erreur.textContent())).toBe(plat(attendu));
      expect(await vue(page)).toBe("formulaire");
      expect((await lireBase(page, "factures_nettoyage")).lignes).toHaveLength(1);
      // Corrected, the message goes.
      await champ(page, cle).fill("2");
      await expect.poll(() => erreur.count()).toBe(0);
    },
  );

  it("a new invoice's payment state follows its amounts until one is picked", async () => {
    const page = await demarrer(viewport);
    await nouvelleFacture(page);
    const etat = champ(page, "statut");
    expect(await etat.inputValue()).toBe("Facturée / En attente");
    await champ(page, "quantite").fill("2");
    await champ(page, "prix_unitaire").fill("1000");
    await champ(page, "montant_verse").fill("500");
    expect(await etat.inputValue()).toBe("Acompte reçu");
    await champ(page, "montant_verse").fill("2000");
    expect(await etat.inputValue()).toBe("Payée");
    await etat.selectOption("Relance échéance");
    await champ(page, "montant_verse").fill("0");
    expect(await etat.inputValue()).toBe("Relance échéance");
  });
});

describe.each(TAILLES)("Back and reload at %s size", (taille, viewport) => {
  it("Back closes the viewer, the sheet, asks about a changed form, and leaves no layer", async () => {
    const page = await demarrer(viewport);
    const adresse = page.url();
    await ouvrirModule(page, FACTURES);
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    await ouvrirFacture(page);
    await page.getByRole("button", { name: "Aperçu", exact: true }).click();
    const visionneuse = page.getByRole("dialog", { name: /Visualiseur PDF A4/ });
    await visionneuse.waitFor();
    await capture(page, `retour-visionneuse-${taille}`);

    await retourNavigateur(page);
    await visionneuse.waitFor({ state: "detached" });
    expect(await vue(page)).toBe("fiche");
    await retourNavigateur(page);
    await page.locator(".esp-espace[data-vue=liste]").waitFor();

    await page
      .getByRole("button", { name: /Nouveau|Créer/ })
      .first()
      .click();
    await champ(page, "nom_client").fill("Client pressé");
    await retourNavigateur(page);
    const dialogue = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await dialogue.waitFor();
    expect(await vue(page)).toBe("formulaire");
    await retourNavigateur(page); // Back again: the question closes, the form stays
    await dialogue.waitFor({ state: "detached" });
    expect(await champ(page, "nom_client").inputValue()).toBe("Client pressé");
    await retourNavigateur(page);
    await dialogue.getByRole("button", { name: "Abandonner" }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();

    await retourNavigateur(page);
    await expect.poll(() => ecran(page)).toBe("accueil");
    expect(page.url()).toBe(adresse);
  });

  it("Forward opens again the screen Back left, asking first about a changed form", async () => {
    const page = await demarrer(viewport);
    const adresse = page.url();
    await ouvrirModule(page, CONTRATS);
    await expect.poll(() => moduleOuvert(page)).toBe("module1");
    await ouvrirModule(page, FACTURES);
    await expect.poll(() => moduleOuvert(page)).toBe("module4");
    await retourNavigateur(page);
    await expect.poll(() => moduleOuvert(page)).toBe("module1");
    await avantNavigateur(page);
    await expect.poll(() => moduleOuvert(page)).toBe("module4");
    await retourNavigateur(page);
    await expect.poll(() => moduleOuvert(page)).toBe("module1");
    await retourNavigateur(page);
    await expect.poll(() => ecran(page)).toBe("accueil");
    await avantNavigateur(page);
    await expect.poll(() => moduleOuvert(page)).toBe("module1");

    // A form with changes: Forward asks, "Continuer la saisie" keeps it, a
    // second Forward asks again and "Quitter sans enregistrer" moves on.
    await page
      .getByRole("button", { name: /Nouveau|Créer/ })
      .first()
      .click();
    await champ(page, "site_client").fill("Agence pressée");
    await avantNavigateur(page);
    const dialogue = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await dialogue.waitFor();
    await dialogue.getByRole("button", { name: "Continuer la saisie" }).click();
    await dialogue.waitFor({ state: "detached" });
    expect(await champ(page, "site_client").inputValue()).toBe("Agence pressée");
    await avantNavigateur(page);
    await dialogue.getByRole("button", { name: "Quitter sans enregistrer" }).click();
    await expect.poll(() => moduleOuvert(page)).toBe("module4");
    expect(page.url()).toBe(adresse);
    await retourNavigateur(page);
    await expect.poll(() => moduleOuvert(page)).toBe("module1");
    expect(await vue(page)).toBe("liste");

    // A keystroke and a Forward in the same moment, before the page has drawn
    // the change: the form still asks.
    await page
      .getByRole("button", { name: /Nouveau|Créer/ })
      .first()
      .click();
    await champ(page, "site_client").waitFor();
    await page.evaluate(() => {
      const saisie = document.querySelector<HTMLInputElement>("#formulaire-site_client")!;
      saisie.value = "Frappe et avance";
      saisie.dispatchEvent(new Event("input", { bubbles: true }));
      history.forward();
    });
    await dialogue.waitFor();
    expect(await moduleOuvert(page)).toBe("module1");
    await dialogue.getByRole("button", { name: "Continuer la saisie" }).click();
    expect(await champ(page, "site_client").inputValue()).toBe("Frappe et avance");
  });

  it("a reload during an edit comes back to the form with what was typed", async () => {
    const page = await demarrer(viewport);
    await ouvrirModule(page, FACTURES);
    await ouvrirFacture(page);
    await page.getByRole("button", { name: "Modifier", exact: true }).click();
    await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
    await champ(page, "nom_client").fill("Banque Centrale — siège");
    await champ(page, "montant_verse").fill("100000");
    await page.reload();
    await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
    expect(await champ(page, "nom_client").inputValue()).toBe("Banque Centrale — siège");
    expect(plat(await champ(page, "montant_verse").inputValue())).toBe("100 000");
    // The edit still counts as unsaved, then saves as one new version.
    await page.locator(".esp-formulaire button[type=submit]").click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    const [ligne] = (await lireBase(page, "factures_nettoyage")).lignes;
    expect(ligne).toMatchObject({
      nom_client: "Banque Centrale — siège",
      montant_verse: 100000,
      version_enregistrement: 2,
    });
    // Saved, a reload no longer opens the form.
    await page.reload();
    await page.locator("[data-ecran=accueil]").waitFor();
  });

  it.each([
    ["a move elsewhere, left without saving", "menu"],
    ["a lock, then leaving the form it brought back", "verrou"],
  ])("an edit left by %s never comes back in a later edit", async (_cas, comment) => {
    const page = await demarrer(viewport);
    await ouvrirModule(page, FACTURES);
    await ouvrirFacture(page);
    const modifier = async () => {
      await page.getByRole("button", { name: "Modifier", exact: true }).click();
      await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
    };
    await modifier();
    const stocke = await champ(page, "nom_client").inputValue();
    await champ(page, "nom_client").fill("Saisie laissée en plan");
    if (comment === "menu") {
      await choisirModule(page, CONTRATS);
      await page
        .getByRole("dialog", { name: "Modifications non enregistrées" })
        .getByRole("button", { name: "Quitter sans enregistrer" })
        .click();
      await expect.poll(() => moduleOuvert(page)).toBe("module1");
      await ouvrirModule(page, FACTURES);
    } else {
      // The lock keeps the edit for the same account: unlocked, the form is back as typed.
      await verrouiller(page);
      await deverrouiller(page, PIN_PROPRIETAIRE);
      await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
      expect(await champ(page, "nom_client").inputValue()).toBe("Saisie laissée en plan");
      await retourNavigateur(page);
      await page
        .getByRole("dialog", { name: "Modifications non enregistrées" })
        .getByRole("button", { name: "Abandonner" })
        .click();
    }
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    await ouvrirFacture(page);
    await modifier();
    expect(await champ(page, "nom_client").inputValue()).toBe(stocke);
    // Nothing left to bring back: a reload now lands on the stored values too.
    await page.reload();
    await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
    expect(await champ(page, "nom_client").inputValue()).toBe(stocke);
  });

  it("first start reloaded on step 2 goes back to step 1 for the PIN", async () => {
    const page = await banc.profil(viewport);
    await page.getByLabel("Code PIN personnel (6 chiffres) *").fill(PIN_PROPRIETAIRE);
    await page.getByRole("button", { name: "Configurer ma structure" }).click();
    await page.getByLabel("Nom de votre structure").fill("Lustrado Services");
    await page.reload();
    await page.getByLabel("Nom de votre structure").waitFor();
    await page.getByRole("button", { name: "Créer le compte et démarrer" }).click();
    const pin = page.getByLabel("Code PIN personnel (6 chiffres) *");
    await pin.waitFor();
    const alerte = page.locator(".ligne-erreur");
    await expect
      .poll(() => alerte.textContent())
      .toBe(
        "Saisissez votre code PIN de 6 chiffres à l'étape 1 : il n'est jamais conservé entre deux ouvertures.",
      );
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("premier-pin");
    await pin.fill("1234");
    expect(await alerte.textContent()).toBe("");
    await pin.fill(PIN_PROPRIETAIRE);
    await page.getByRole("button", { name: "Créer le compte et démarrer" }).click();
    await page.locator("[data-ecran=accueil]").waitFor();
  });
});

describe.each(TAILLES)("the A4 viewer at %s size", (taille, viewport) => {
  it("fills the width, keeps each tool bar on one row, and a double tap on a phone shows full size", async () => {
    const page = await demarrer(viewport);
    await ouvrirModule(page, FACTURES);
    await ouvrirFacture(page);
    await page.getByRole("button", { name: "Aperçu", exact: true }).click();
    const visionneuse = page.getByRole("dialog", { name: /Visualiseur PDF A4/ });
    await visionneuse.waitFor();
    const scene = visionneuse.locator(".doc-scene");
    const mesures = () =>
      scene.evaluate((el) => {
        const cadre = el.querySelector(".doc-cadre")!.getBoundingClientRect();
        const hauteur = (s: string) => el.parentElement!.querySelector(s)!.getBoundingClientRect();
        return {
          vide: el.clientWidth - cadre.width,
          debordement: el.scrollWidth - el.clientWidth,
          barreZoom: hauteur(".doc-barre-zoom").height,
          barreBas: hauteur(".doc-barre-bas").height,
        };
      });
    const zoom = () => visionneuse.getByTestId("visualiseur-zoom").textContent();
    // A desktop shows the sheet at full size already; a phone fits it to its width.
    await expect.poll(zoom).toBe(taille === "téléphone" ? "49 %" : "100 %");
    const avant = await mesures();
    // The page fills the stage's width: no more than the desktop's margin is left.
    if (taille === "téléphone") expect(avant.vide).toBeLessThanOrEqual(1);
    expect(avant.debordement).toBeLessThanOrEqual(0);
    expect(avant.barreZoom).toBeLessThan(70);
    expect(avant.barreBas).toBeLessThan(taille === "téléphone" ? 70 : 90);
    await capture(page, `visionneuse-largeur-${taille}`);

    if (taille !== "téléphone") return;
    await scene.dblclick();
    await expect.poll(zoom).toBe("100 %");
    expect((await mesures()).debordement).toBeGreaterThan(300);
    await capture(page, `visionneuse-taille-reelle-${taille}`);
    await scene.dblclick();
    await expect.poll(zoom).toBe("49 %");
  });
});

describe("the phone list", () => {
  it("shows every code and amount whole, on rows of one height", async () => {
    const page = await banc.session(TAILLES[1][1], {
      contrats_nettoyage: [CONTRAT_SEME],
      factures_nettoyage: [
        FACTURE_SEMEE,
        { ...FACTURE_SEMEE, numero_facture: "FAC-2026-0002", prix_unitaire: 1250000 },
      ],
    });
    await ouvrirModule(page, FACTURES);
    const lignes = page.locator(".esp-table-telephone tbody tr:has(td .esp-cellule)");
    await expect.poll(() => lignes.count()).toBe(2);
    const mesures = await lignes.evaluateAll((trs) =>
      trs.map((tr) => ({
        hauteur: Math.round(tr.getBoundingClientRect().height),
        coupees: [...tr.querySelectorAll<HTMLElement>(".esp-cellule")]
          .filter((c) => c.scrollWidth > c.clientWidth || c.scrollHeight > c.clientHeight + 1)
          .map((c) => c.textContent),
        textes: [...tr.querySelectorAll<HTMLElement>(".esp-cellule")].map((c) => c.innerText),
      })),
    );
    expect(mesures.map((m) => m.coupees)).toEqual([[], []]);
    expect(new Set(mesures.map((m) => m.hauteur)).size).toBe(1);
    const textes = mesures.flatMap((m) => m.textes.map(plat));
    expect(textes).toEqual(expect.arrayContaining(["FAC-2026-0001", "FAC-2026-0002"]));
    await capture(page, "liste-telephone-lisible");
  });
});

describe("the application's own Retour on a phone", () => {
  it("leaves a screen that the browser's Forward then opens again", async () => {
    const page = await demarrer(TAILLES[1][1]);
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: "Aide interactive", exact: true })
      .click();
    await expect.poll(() => ecran(page)).toBe("aide");
    await page
      .getByRole("navigation", { name: "Navigation de l'écran" })
      .getByRole("button", { name: "Retour" })
      .click();
    await expect.poll(() => ecran(page)).toBe("accueil");
    await avantNavigateur(page);
    await expect.poll(() => ecran(page)).toBe("aide");
    await retourNavigateur(page);
    await expect.poll(() => ecran(page)).toBe("accueil");
  });
});
