import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, TELEPHONE } from "../support/hote";
import { bancE2e } from "./banc";
import {
  capture,
  deverrouiller,
  PIN_PROPRIETAIRE,
  premierDemarrage,
  semerComptes,
  themeAppareil,
  verrouiller,
  violationsGraves,
} from "./outils";

/** Each page a fresh browser profile: its own database, so the application starts from nothing. */
const banc = bancE2e();

const ecran = (page: Page) => page.locator("[data-ecran]").getAttribute("data-ecran");
const barreLaterale = (page: Page) =>
  page.getByRole("navigation", { name: "Navigation principale" }).getByRole("button");

describe("first start, lock and unlock", () => {
  it("creates the owner from an empty profile, journals it and keeps the session on reload", async () => {
    const page = await banc.profil(BUREAU);
    await page.getByRole("heading", { name: "KORVEL Lustrado" }).waitFor();
    expect(await page.getByText("Initialisation de l'appareil maître").count()).toBe(1);

    // The draft keeps the form across a reload, never the PIN.
    await page.getByLabel("Identifiant du Propriétaire *").fill("Awa.Mbemba");
    await page.getByLabel("Code PIN personnel (6 chiffres) *").fill("12a34567");
    expect(await page.getByLabel("Code PIN personnel (6 chiffres) *").inputValue()).toBe("123456");
    await page.getByRole("button", { name: "Configurer ma structure" }).click();
    await page.getByLabel("Nom de votre structure").fill("Lumière Nette");
    const brouillon = await page.evaluate(() => localStorage.getItem("korvel-assistant-draft-v1"));
    expect(brouillon).not.toContain("123456");
    await page.reload();
    expect(await page.getByLabel("Nom de votre structure").inputValue()).toBe("Lumière Nette");
    await page.getByRole("button", { name: "Précédent" }).click();
    expect(await page.getByLabel("Identifiant du Propriétaire *").inputValue()).toBe("Awa.Mbemba");
    expect(await page.getByLabel("Code PIN personnel (6 chiffres) *").inputValue()).toBe("");

    await page.getByRole("button", { name: "Créer le compte et démarrer" }).click();
    await expect
      .poll(() => page.getByRole("alert").first().textContent())
      .toBe("Le code PIN doit comporter exactement 6 chiffres.");
    await premierDemarrage(page);
    await page.getByRole("heading", { name: "Tableau de bord — Lumière Nette" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("korvel-assistant-draft-v1"))).toBeNull();
    await expect
      .poll(() => page.locator(".ligne-session").textContent())
      .toBe("République du Congo · FCFA · Session : Awa.Mbemba (Propriétaire)");

    await barreLaterale(page).filter({ hasText: "Audit" }).click();
    await page.getByRole("heading", { name: "Journal d'audit chaîné (SHA-256)" }).waitFor();
    const ligne = page.locator("tbody tr").first();
    await expect.poll(() => ligne.locator("td").nth(2).textContent()).toBe("INITIALISATION");
    expect(await ligne.locator("td").nth(1).textContent()).toBe("Awa.Mbemba");
    expect(await ligne.locator("td").nth(3).textContent()).toBe("appareil_maitre");
    expect(await ligne.locator("td").nth(4).textContent()).toMatch(/^[0-9a-f]{12}$/);
    await page.getByRole("button", { name: "Vérifier l'intégrité SHA-256" }).click();
    await expect
      .poll(() => page.getByRole("status").textContent())
      .toBe("Chaîne SHA-256 intacte (1 entrées).");

    await page.reload();
    await page.locator("[data-ecran=accueil]").waitFor();
    expect(await page.getByLabel("Code PIN (6 chiffres) *").count()).toBe(0);
  });

  it("locks by hand, refuses a wrong PIN and empties the field, opens with the right one", async () => {
    const page = await banc.profil(TELEPHONE);
    await premierDemarrage(page, { identifiant: "Awa.Mbemba" });
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: "Verrouiller la session" })
      .click();
    await page.getByText("Session verrouillée manuellement.").waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem("korvel-session-uid"))).toBeNull();

    await page.getByLabel("Compte *").fill("  AWA.MBEMBA ");
    await page.getByLabel("Code PIN (6 chiffres) *").fill("999");
    expect(await page.getByText("3 / 6 chiffres saisis").count()).toBe(1);
    await page.getByRole("button", { name: "Déverrouiller l'application" }).click();
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Saisissez votre code PIN personnel à 6 chiffres.");
    await page.getByLabel("Code PIN (6 chiffres) *").fill("999999");
    expect(await page.getByText("PIN complet — prêt à déverrouiller").count()).toBe(1);
    await page.getByRole("button", { name: "Déverrouiller l'application" }).click();
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Code PIN incorrect. Veuillez réessayer.");
    expect(await page.getByLabel("Code PIN (6 chiffres) *").inputValue()).toBe("");
    await capture(page, "deverrouillage-erreur-telephone-clair");

    await deverrouiller(page, PIN_PROPRIETAIRE);
    await page.locator("[data-ecran=accueil]").waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem("korvel-session-uid"))).toMatch(/-/);
  });

  it("locks itself after 15 minutes without a press", async () => {
    const page = await banc.vierge(BUREAU);
    await page.clock.install();
    await page.goto(banc.hote.adresse);
    await premierDemarrage(page);
    await page.clock.fastForward("14:00");
    expect(await ecran(page)).toBe("accueil");
    await page.mouse.click(600, 600);
    await page.clock.fastForward("14:00");
    expect(await ecran(page)).toBe("accueil");
    await page.clock.fastForward("01:15");
    await page.getByText("Verrouillage automatique après 15 minutes d'inactivité.").waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem("korvel-session-uid"))).toBeNull();
  });

  it("locks when shown again after 15 minutes in the background", async () => {
    const page = await banc.vierge(BUREAU);
    await page.clock.install();
    await page.goto(banc.hote.adresse);
    await premierDemarrage(page);
    const visibilite = (etat: "hidden" | "visible") =>
      page.evaluate((e) => {
        Object.defineProperty(document, "visibilityState", { value: e, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }, etat);
    await visibilite("hidden");
    // 15 minutes and a second on the page's own clock.
    const maintenant = await page.evaluate(() => Date.now());
    await page.clock.setSystemTime(maintenant + 15 * 60 * 1000 + 1000);
    await visibilite("visible");
    await page.getByText("Verrouillage automatique après 15 minutes en arrière-plan.").waitFor();
  });
});

describe("roles and menus", () => {
  const COLLABORATEURS = [
    { identifiant: "grace", nom_complet: "Grâce Nkounkou", role: "gestionnaire", pin: "111111" },
    { identifiant: "paul", nom_complet: "Paul Moukala", role: "operateur", pin: "222222" },
    { identifiant: "lea", nom_complet: "Léa Samba", role: "lecteur", pin: "333333" },
  ];

  it("each role sees exactly its entries on a desktop and on a phone", async () => {
    const page = await banc.profil(BUREAU);
    await premierDemarrage(page);
    await semerComptes(page, COLLABORATEURS);

    const attendu: Record<
      string,
      { laterale: string[]; tiroir: string[]; plus: string[]; parametres: boolean }
    > = {
      proprietaire: {
        laterale: ["Équipe", "Audit", "Formation", "Aide", "À propos"],
        tiroir: [
          "Paramètres",
          "Équipe & Wi-Fi",
          "Journal SHA-256",
          "Formation",
          "Aide interactive",
          "À propos",
        ],
        plus: [
          "Tableau de bord",
          "Paramètres",
          "Équipe & Wi-Fi",
          "Audit SHA-256",
          "Formation",
          "Aide",
          "À propos",
        ],
        parametres: true,
      },
      grace: {
        laterale: ["Audit", "Formation", "Aide", "À propos"],
        tiroir: ["Journal SHA-256", "Formation", "Aide interactive", "À propos"],
        plus: ["Tableau de bord", "Audit SHA-256", "Formation", "Aide", "À propos"],
        parametres: false,
      },
      paul: {
        laterale: ["Formation", "Aide", "À propos"],
        tiroir: ["Formation", "Aide interactive", "À propos"],
        plus: ["Tableau de bord", "Formation", "Aide", "À propos"],
        parametres: false,
      },
      lea: {
        laterale: ["Formation", "Aide", "À propos"],
        tiroir: ["Formation", "Aide interactive", "À propos"],
        plus: ["Tableau de bord", "Formation", "Aide", "À propos"],
        parametres: false,
      },
    };
    const pins: Record<string, string> = {
      proprietaire: PIN_PROPRIETAIRE,
      grace: "111111",
      paul: "222222",
      lea: "333333",
    };

    for (const [identifiant, menus] of Object.entries(attendu)) {
      await page.setViewportSize(BUREAU);
      await verrouiller(page);
      await deverrouiller(page, pins[identifiant]!, identifiant);
      await page.locator("[data-ecran=accueil]").waitFor();
      const laterale = await barreLaterale(page).allTextContents();
      expect(laterale.slice(6)).toEqual(menus.laterale);
      expect(await page.getByRole("button", { name: "Paramètres" }).count()).toBe(
        menus.parametres ? 1 : 0,
      );

      await page.setViewportSize(TELEPHONE);
      await page.getByRole("button", { name: "Menu principal" }).click();
      const tiroir = page.getByRole("navigation", { name: "Menu principal" });
      const entrees = await tiroir.getByRole("button").allTextContents();
      // Dashboard, five modules, the tools, then theme and lock.
      expect(entrees.slice(6, -2)).toEqual(menus.tiroir);
      await page.getByRole("button", { name: "Menu principal" }).click();
      await page
        .getByRole("navigation", { name: "Modules" })
        .getByRole("button", { name: "Plus" })
        .click();
      const plus = await page
        .getByRole("navigation", { name: "Plus" })
        .getByRole("button")
        .allTextContents();
      expect(plus.slice(2, -2)).toEqual(menus.plus);
      await page
        .getByRole("navigation", { name: "Modules" })
        .getByRole("button", { name: "Plus" })
        .click();
    }
  });

  it("an account's theme survives another account's choice", async () => {
    const page = await banc.profil(BUREAU);
    await premierDemarrage(page);
    await semerComptes(page, COLLABORATEURS.slice(0, 1));
    const theme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));

    await page.getByRole("button", { name: "Changer de thème" }).click();
    await expect.poll(theme).toBe("sombre");
    await verrouiller(page);
    await deverrouiller(page, "111111", "grace");
    await page.locator("[data-ecran=accueil]").waitFor();
    await expect.poll(theme).toBe("sombre"); // no theme of its own: the device's last one
    await page.getByRole("button", { name: "Changer de thème" }).click();
    await expect.poll(theme).toBe("clair");
    await verrouiller(page);
    await deverrouiller(page, PIN_PROPRIETAIRE, "proprietaire");
    await page.locator("[data-ecran=accueil]").waitFor();
    await expect.poll(theme).toBe("sombre");
  });
});

describe("navigation history", () => {
  it("A, B, help, then three back requests return to B, A and the dashboard", async () => {
    const page = await banc.profil({ width: 800, height: 1000 });
    await premierDemarrage(page);
    const laterale = barreLaterale(page);
    await laterale.filter({ hasText: "Contrats & Tarifs" }).click();
    await laterale.filter({ hasText: "Contrats & Tarifs" }).click(); // the same module twice
    await laterale.filter({ hasText: "Planning & Contrôle" }).click();
    await laterale.filter({ hasText: "Aide" }).click();
    expect(await ecran(page)).toBe("aide");
    const retour = page.getByRole("button", { name: "Retour", exact: true });
    await retour.click();
    await page.getByRole("heading", { name: /Planning interventions/ }).waitFor();
    await retour.click();
    await page.getByRole("heading", { name: /Contrats, sites pros/ }).waitFor();
    await retour.click();
    await page.locator("[data-ecran=accueil]").waitFor();
    expect(await retour.count()).toBe(0);
  });

  it("Tableau de bord from a menu empties the history; a phone's back bar follows it", async () => {
    const page = await banc.profil(TELEPHONE);
    await premierDemarrage(page);
    const basse = page.getByRole("navigation", { name: "Modules" });
    await basse.getByRole("button", { name: "Stocks Produits" }).click();
    await basse.getByRole("button", { name: "Plus" }).click();
    await page
      .getByRole("navigation", { name: "Plus" })
      .getByRole("button", { name: "À propos" })
      .click();
    expect(await page.locator(".titre-contextuel").textContent()).toBe("À propos");
    expect(await basse.count()).toBe(0); // no bottom bar on a secondary screen
    await page.getByRole("button", { name: "Retour", exact: true }).click();
    await page.getByRole("heading", { name: /Stocks produits/ }).waitFor();

    await basse.getByRole("button", { name: "Plus" }).click();
    await page
      .getByRole("navigation", { name: "Plus" })
      .getByRole("button", { name: "Aide" })
      .click();
    await page.getByRole("button", { name: "Accueil", exact: true }).click();
    await page.locator("[data-ecran=accueil]").waitFor();
    // Open the help again: the only way back is now the dashboard.
    await page.getByRole("button", { name: "Guide interactif" }).click();
    await page.getByRole("button", { name: "Retour", exact: true }).click();
    await page.locator("[data-ecran=accueil]").waitFor();
  });
});

describe("accessibility and screenshots", () => {
  it.each([
    ["bureau", BUREAU],
    ["telephone", TELEPHONE],
  ] as const)(
    "first start, unlock, dashboard and journal have no serious violation (%s)",
    async (nom, taille) => {
      const page = await banc.profil(taille);
      for (const theme of ["clair", "sombre"] as const) {
        await themeAppareil(page, theme);
        await page.getByRole("heading", { name: "KORVEL Lustrado" }).waitFor();
        await capture(page, `premier-demarrage-${nom}-${theme}`);
        expect(await violationsGraves(page)).toEqual([]);
      }
      await themeAppareil(page, "clair");
      await premierDemarrage(page, { structure: "Lumière Nette Services" });
      for (const theme of ["clair", "sombre"] as const) {
        if (theme === "sombre") {
          if (nom === "telephone") {
            await page.getByRole("button", { name: "Menu principal" }).click();
            await page.getByRole("button", { name: "Mode sombre" }).click();
          } else {
            await page.getByRole("button", { name: "Changer de thème" }).click();
          }
        }
        await page.locator("[data-ecran=accueil]").waitFor();
        await capture(page, `tableau-de-bord-${nom}-${theme}`);
        expect(await violationsGraves(page)).toEqual([]);

        if (nom === "telephone") {
          await page.getByRole("button", { name: "Menu principal" }).click();
          await capture(page, `tiroir-${nom}-${theme}`);
          await page.getByRole("button", { name: "Journal SHA-256" }).click();
        } else {
          await barreLaterale(page).filter({ hasText: "Audit" }).click();
        }
        await page.getByRole("button", { name: "Vérifier l'intégrité SHA-256" }).click();
        await page.getByRole("status").waitFor();
        await capture(page, `journal-${nom}-${theme}`);
        expect(await violationsGraves(page)).toEqual([]);

        await verrouiller(page);
        await capture(page, `deverrouillage-${nom}-${theme}`);
        expect(await violationsGraves(page)).toEqual([]);
        await deverrouiller(page, PIN_PROPRIETAIRE);
        await page.locator("[data-ecran=accueil]").waitFor();
      }
      if (nom === "telephone") {
        await page
          .getByRole("navigation", { name: "Modules" })
          .getByRole("button", { name: "Plus" })
          .click();
        await capture(page, `plus-${nom}-sombre`);
      } else {
        await barreLaterale(page).filter({ hasText: "À propos" }).click();
        await capture(page, `apropos-${nom}-sombre`);
      }
    },
  );
});
