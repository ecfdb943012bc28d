// Training through the real host in browser mode: records made in training
// mode stay out of the operational list, the home counts and the journal; a
// passed evaluation gives a certificate saved as a real PDF file; the help
// screen opens a module and the training screen.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { MODULES } from "../../ui/modele/definitions";
import { questionsDuModule } from "../../ui/training/formation";
import { BUREAU, TELEPHONE } from "../support/hote";
import { bancE2e } from "./banc";
import { champ, lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { capture, PIN_PROPRIETAIRE, violationsGraves } from "./outils";

const banc = bancE2e();
let page: Page;

const APPRENANT = "Awa Ngoma-Bissila";
const CONTRATS = MODULES[0]!;
const STOCKS = MODULES[2]!;
const dossier = () => join(banc.hote.profil, "Documents", "KORVEL Lustrado");
const fichiers = () => (existsSync(dossier()) ? readdirSync(dossier()) : []);
const bandeau = () => page.getByText("Mode formation — Données fictives isolées");
const navigation = () =>
  page.getByRole("navigation", { name: "Navigation principale" }).getByRole("button");
const ecran = () => page.locator("[data-ecran]").getAttribute("data-ecran");
const carteModule = (id: string) => page.locator(`article[data-module=${id}]`);

beforeAll(async () => {
  page = await banc.profil(BUREAU);
  // The owner with a full name of their own: the learner.
  await page.getByLabel("Code PIN personnel (6 chiffres) *").fill(PIN_PROPRIETAIRE);
  await page.getByRole("button", { name: "Configurer ma structure" }).click();
  await page.getByLabel("Nom complet du signataire").fill(APPRENANT);
  await page.getByRole("button", { name: "Créer le compte et démarrer" }).click();
  await page.locator("[data-ecran=accueil]").waitFor();
  await semerEnregistrements(page, CONTRATS.table, [
    {
      code_contrat: "CTR-REEL-001",
      site_client: "Banque réelle du Plateau",
      type_local: "Banque & Agence financière",
      frequence_creneau: "3 passages / semaine",
      surface_m2: 300,
      cout_revient: 100000,
      prix_unitaire: 180000,
      marge_unitaire: 80000,
      statut: "Contrat actif",
      observations: "",
    },
  ]);
  await page.reload();
  await page.locator("[data-ecran=accueil]").waitFor();
}, 120_000);

describe("training mode", () => {
  it("keeps a record made in training out of the real list, the counts and the journal", async () => {
    expect(await page.locator("[data-total]").textContent()).toBe("1");
    const journalAvant = (await lireBase(page, CONTRATS.table)).journal.length;

    await navigation()
      .filter({ hasText: /^Formation$/ })
      .click();
    await page.getByTestId("ecran-formation").waitFor();
    await page.getByRole("heading", { name: "Formation officielle — KORVEL Lustrado" }).waitFor();
    expect(await page.getByText(/^Apprenant : /).textContent()).toBe(
      `Apprenant : ${APPRENANT} · Progression : 0 module(s) réussi(s) sur 5 (seuil de réussite : 14/20).`,
    );
    await carteModule(CONTRATS.id)
      .getByRole("button", { name: "S'entraîner en mode formation" })
      .click();
    await bandeau().waitFor();
    expect(await ecran()).toBe("module");
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    // the training space starts empty: the real record is not there
    expect(await page.getByText("Banque réelle du Plateau").count()).toBe(0);

    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    // no offer to practise while training is already on
    expect(await page.getByRole("button", { name: "S'entraîner sur ce formulaire" }).count()).toBe(
      0,
    );
    await champ(page, "site_client").fill("Agence fictive d'entraînement");
    await champ(page, "surface_m2").fill("120");
    await champ(page, "cout_revient").fill("50000");
    await champ(page, "prix_unitaire").fill("90000");
    await page.locator(".esp-formulaire").getByRole("button", { name: "Enregistrer" }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    await page.getByText("Agence fictive d'entraînement").first().waitFor();
    // the banner shows on every screen while training is on
    await navigation()
      .filter({ hasText: /^Aide$/ })
      .click();
    await page.getByTestId("ecran-aide").waitFor();
    await bandeau().waitFor();
    await capture(page, "formation-bandeau-aide-bureau");

    const { lignes, journal } = await lireBase(page, CONTRATS.table);
    const fictive = lignes.find((l) => l.site_client === "Agence fictive d'entraînement");
    expect(fictive?.est_formation).toBe(true);
    expect(journal.length).toBe(journalAvant);
    expect(JSON.stringify(journal)).not.toContain(String(fictive?.id));

    await page.getByRole("button", { name: "Revenir au mode opérationnel" }).click();
    expect(await bandeau().count()).toBe(0);
    await ouvrirModule(page, CONTRATS.nom);
    await page.getByText("Banque réelle du Plateau").first().waitFor();
    expect(await page.getByText("Agence fictive d'entraînement").count()).toBe(0);
    await navigation()
      .filter({ hasText: /^Accueil$/ })
      .click();
    await page.locator("[data-ecran=accueil]").waitFor();
    expect(await page.locator("[data-total]").textContent()).toBe("1");

    await navigation()
      .filter({ hasText: /^Formation$/ })
      .click();
    await expect
      .poll(() => carteModule(CONTRATS.id).locator("p").textContent())
      .toBe(
        "Exercice guidé sur « Contrat / Site pro » · Fiches d'entraînement créées : 1 · Note : À évaluer",
      );
  }, 120_000);

  it("the form offers to practise on it, which switches training on", async () => {
    await ouvrirModule(page, STOCKS.nom);
    await page.getByRole("button", { name: `Nouveau — ${STOCKS.objetCentral}` }).click();
    await champ(page, "designation").fill("Saisie réelle commencée");
    await page.getByRole("button", { name: "S'entraîner sur ce formulaire" }).click();
    await bandeau().waitFor();
    expect(await ecran()).toBe("module");
    // the training space opens on a fresh form of the same module
    await page.getByRole("heading", { name: `Enregistrer — ${STOCKS.objetCentral}` }).waitFor();
    expect(await champ(page, "designation").inputValue()).toBe("");
    expect(await page.getByRole("button", { name: "S'entraîner sur ce formulaire" }).count()).toBe(
      0,
    );
    // leaving training with a form being filled asks first
    await champ(page, "designation").fill("Seau d'essai");
    await page.getByRole("button", { name: "Revenir au mode opérationnel" }).click();
    const modale = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await modale.getByRole("button", { name: "Continuer la saisie" }).click();
    expect(await champ(page, "designation").inputValue()).toBe("Seau d'essai");
    await bandeau().waitFor();
    await page.getByRole("button", { name: "Revenir au mode opérationnel" }).click();
    await modale.getByRole("button", { name: "Quitter sans enregistrer" }).click();
    expect(await bandeau().count()).toBe(0);
    // back in the real space, the form started there is still kept as a draft
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    await page.getByRole("button", { name: `Nouveau — ${STOCKS.objetCentral}` }).click();
    expect(await champ(page, "designation").inputValue()).toBe("Saisie réelle commencée");
    await page.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    const propre = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    if (await propre.count()) await propre.getByRole("button", { name: "Abandonner" }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
  }, 60_000);
});

describe("evaluation and certificate", () => {
  it("blocks an incomplete quiz, passes at 20/20 and saves the certificate through the host", async () => {
    await navigation()
      .filter({ hasText: /^Formation$/ })
      .click();
    const carte = carteModule(CONTRATS.id);
    expect(await carte.getByText("À commencer").count()).toBe(1);
    await carte.getByRole("button", { name: "Passer l'évaluation (/20)" }).click();
    const quiz = page.getByTestId("quiz-formation");
    await quiz
      .getByRole("heading", { name: `Évaluation vérifiée — ${CONTRATS.nom} (notée sur 20)` })
      .waitFor();
    await quiz.getByRole("button", { name: "Corriger et noter (/20)" }).click();
    await page
      .getByText("Répondez à l'ensemble des 5 questions avant de valider votre évaluation.")
      .waitFor();
    expect(await quiz.count()).toBe(1);

    const questions = questionsDuModule(CONTRATS);
    for (const [n, q] of questions.entries()) {
      const groupe = quiz.getByRole("group", { name: `Question ${n + 1}/5 — ${q.enonce}` });
      await groupe.getByLabel(q.reponses[q.bonne]!, { exact: true }).check();
    }
    await capture(page, "formation-quiz-bureau");
    // a double click marks once
    await quiz.getByRole("button", { name: "Corriger et noter (/20)" }).dblclick();
    await page
      .getByText(
        `Évaluation réussie pour « ${CONTRATS.nom} » : 20/20 (5/5 bonnes réponses). Certificat officiel débloqué !`,
      )
      .waitFor();
    expect(await quiz.count()).toBe(0);
    await carte.getByText("Réussi").waitFor();
    expect(await page.getByText(/^Apprenant : /).textContent()).toContain(
      "Progression : 1 module(s) réussi(s) sur 5",
    );

    await carte.getByRole("button", { name: "Certificat officiel" }).click();
    const dialogue = page.getByRole("dialog", { name: "Titre officiel KORVEL" });
    await dialogue.getByRole("heading", { name: "Certificat de réussite KORVEL" }).waitFor();
    await dialogue
      .getByText(
        `KORVEL certifie que ${APPRENANT} a réussi le module « ${CONTRATS.nom} » de KORVEL Lustrado avec la note vérifiée de 20/20.`,
      )
      .waitFor();
    expect(await dialogue.getByAltText("Logo officiel KORVEL").count()).toBe(1);
    expect(await dialogue.getByAltText("Cachet officiel KORVEL").count()).toBe(1);
    // the images are really there
    const largeurs = await dialogue
      .locator("img")
      .evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).naturalWidth));
    expect(largeurs).toEqual([292, 460, 440]);
    expect(await violationsGraves(page)).toEqual([]);
    await capture(page, "formation-certificat-bureau");

    await dialogue.getByRole("button", { name: "Télécharger en PDF officiel" }).click();
    const message = page.getByText(/^Fichier enregistré dans : /);
    await message.waitFor({ timeout: 60_000 });
    // the dialog stays open after the download
    expect(await dialogue.count()).toBe(1);
    const nom = fichiers().find((f) => /^Certificat-KORVEL-CERT-LUS-MODULE1-\d{4}\.pdf$/.test(f));
    expect(nom).toBeDefined();
    expect(await message.textContent()).toBe(`Fichier enregistré dans : ${join(dossier(), nom!)}`);
    const texte = execFileSync("pdftotext", [join(dossier(), nom!), "-"], { encoding: "utf8" });
    expect(texte).toContain(APPRENANT);
    expect(texte).toContain("CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE");

    await page.setViewportSize(TELEPHONE);
    await capture(page, "formation-certificat-telephone");
    await dialogue.getByRole("button", { name: "Fermer" }).click();
    expect(await dialogue.count()).toBe(0);
    // the focus goes back to the button that opened it
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(
      "Certificat officiel",
    );
    await capture(page, "formation-ecran-telephone");
    await page.setViewportSize(BUREAU);
  }, 180_000);
});

describe("diploma", () => {
  it("opens once every module is passed, with today's date and a new reference", async () => {
    // the four other modules passed earlier, written as the training screen writes them
    await page.evaluate(
      async ({ apprenant, ids }) => {
        const base = await new Promise<IDBDatabase>((ok, ko) => {
          const r = indexedDB.open("korvel_com_korvel_lustrado");
          r.onsuccess = () => ok(r.result);
          r.onerror = () => ko(r.error);
        });
        await new Promise<void>((ok, ko) => {
          const tx = base.transaction("formation", "readwrite");
          for (const id of ids) {
            tx.objectStore("formation").put({
              id: `${apprenant}::${id}`,
              apprenant_id: apprenant,
              module_id: id,
              etat: "reussi",
              note: 16,
              date_reussite: "01/12/2026",
              date_delivrance: "01/12/2026",
              reference: `CERT-LUS-${id.toUpperCase()}-0001`,
            });
          }
          tx.oncomplete = () => ok();
          tx.onerror = () => ko(tx.error);
        });
        base.close();
      },
      { apprenant: APPRENANT, ids: MODULES.slice(1).map((m) => m.id) },
    );
    await navigation()
      .filter({ hasText: /^Aide$/ })
      .click();
    await navigation()
      .filter({ hasText: /^Formation$/ })
      .click();
    await page.getByText("Diplôme officiel KORVEL de fin de formation acquis").waitFor();
    await page.getByText("Tous les 5 modules ont atteint le seuil de 14/20.").waitFor();
    await page.getByRole("button", { name: "Ouvrir le diplôme officiel KORVEL" }).click();
    const dialogue = page.getByRole("dialog", { name: "Titre officiel KORVEL" });
    await dialogue.getByRole("heading", { name: "Diplôme officiel KORVEL", exact: true }).waitFor();
    const rendu = (await dialogue.getByTestId("rendu-titre").textContent()) ?? "";
    // Today on the page's own clock, the one the diploma reads.
    const jour = await page.evaluate(() => new Date().toLocaleDateString("fr-FR"));
    expect(rendu).toMatch(/Réf. : DIPL-LUS-\d{4}/);
    expect(rendu).toContain(`Délivré le : ${jour}`);
    expect(rendu).toContain(
      `KORVEL certifie que ${APPRENANT} a réussi l'intégralité des 5 modules de formation à l'utilisation de KORVEL Lustrado.`,
    );
    await page.keyboard.press("Escape");
    expect(await dialogue.count()).toBe(0);

    // a back request closes the dialog first, then leaves the screen
    await page.setViewportSize({ width: 800, height: 1000 });
    await page.getByRole("button", { name: "Ouvrir le diplôme officiel KORVEL" }).click();
    await dialogue.waitFor();
    const retour = page.getByRole("banner").getByRole("button", { name: "Retour", exact: true });
    await retour.dispatchEvent("click");
    await dialogue.waitFor({ state: "detached" });
    expect(await ecran()).toBe("formation");

    // a back request in the very moment the dialog appears still closes the dialog
    await page.evaluate(
      () =>
        new Promise<void>((ok) => {
          const observateur = new MutationObserver(() => {
            if (!document.querySelector('[role=dialog][aria-label="Titre officiel KORVEL"]'))
              return;
            observateur.disconnect();
            (document.querySelector('header button[aria-label="Retour"]') as HTMLElement).click();
            ok();
          });
          observateur.observe(document.body, { childList: true, subtree: true });
          const ouvrir = [...document.querySelectorAll("button")].find((b) =>
            b.textContent?.includes("Ouvrir le diplôme officiel KORVEL"),
          );
          (ouvrir as HTMLElement).click();
        }),
    );
    await dialogue.waitFor({ state: "detached" });
    expect(await ecran()).toBe("formation");
    await page.setViewportSize(BUREAU);
  }, 60_000);
});

describe("publisher marks", () => {
  it("shows the publisher's logo in the header, on À propos and on the unlock screen", async () => {
    const logo = page.getByRole("img", { name: "Logo KORVEL" });
    const charge = async () => logo.first().evaluate((i) => (i as HTMLImageElement).naturalWidth);
    expect(await charge()).toBe(292);
    await navigation()
      .filter({ hasText: /^À propos$/ })
      .click();
    await page.getByText("+242 06 512 48 37").waitFor();
    expect(await page.getByRole("img", { name: "Cachet officiel KORVEL" }).count()).toBe(1);
    await page.getByRole("button", { name: "Verrouiller la session" }).first().click();
    await page.getByRole("button", { name: "Déverrouiller l'application" }).waitFor();
    expect(await charge()).toBe(292);
    await capture(page, "deverrouillage-logo-editeur");
    await page.getByLabel("Code PIN (6 chiffres) *").fill(PIN_PROPRIETAIRE);
    await page.getByRole("button", { name: "Déverrouiller l'application" }).click();
    await page.locator("[data-ecran=accueil]").waitFor();
  }, 60_000);
});

describe("help screen", () => {
  it("shows the getting-started tab first, opens a module and the training screen", async () => {
    await navigation()
      .filter({ hasText: /^Aide$/ })
      .click();
    const aide = page.getByTestId("ecran-aide");
    await aide
      .getByRole("heading", { name: "Aide interactive hors ligne — KORVEL Lustrado" })
      .waitFor();
    expect(await aide.getByRole("tab", { selected: true }).textContent()).toBe("Prise en main");
    await aide.getByText("1. Travail 100 % hors ligne et données locales").waitFor();

    await aide.getByRole("tab", { name: STOCKS.nomCourt }).click();
    await aide.getByRole("heading", { name: `Module : ${STOCKS.nom}` }).waitFor();
    await capture(page, "aide-module-bureau");
    await aide.getByRole("button", { name: `Ouvrir ${STOCKS.nom}` }).click();
    await page.locator("[data-ecran=module]").waitFor();
    await page.getByRole("button", { name: `Nouveau — ${STOCKS.objetCentral}` }).waitFor();

    await navigation()
      .filter({ hasText: /^Aide$/ })
      .click();
    // reopened: "Prise en main" again
    expect(await aide.getByRole("tab", { selected: true }).textContent()).toBe("Prise en main");
    await aide.getByRole("button", { name: "Ouvrir la Formation" }).click();
    await page.getByTestId("ecran-formation").waitFor();
    expect(await ecran()).toBe("formation");

    // the dark theme and the phone, to look at
    await page.getByRole("button", { name: "Changer de thème" }).click();
    await capture(page, "formation-sombre-bureau");
    expect(await violationsGraves(page)).toEqual([]);
    await page.getByRole("button", { name: "Changer de thème" }).click();
    await page.setViewportSize(TELEPHONE);
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: "Aide interactive" })
      .click();
    await aide.getByRole("tab", { name: CONTRATS.nomCourt }).click();
    await capture(page, "aide-module-telephone");
    await page.setViewportSize(BUREAU);
  }, 60_000);
});
