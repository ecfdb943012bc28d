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
  verrouiller,
  violationsGraves,
} from "./outils";
import { champ, lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";

const banc = bancE2e();

const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const STOCKS = "Stocks produits d'entretien, détergents et matériel";
const FACTURES = "Facturation mensuelle, devis et encaissements clients";

const CONTRATS_SEMES = [
  { code_contrat: "CTR-LUS-001", site_client: "Agence Bancaire Centrale", prix_unitaire: 380000 },
  { code_contrat: "CTR-LUS-002", site_client: "Siège Logistique", prix_unitaire: 275000 },
].map((c) => ({
  ...c,
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 300,
  cout_revient: 150000,
  statut: "Contrat actif",
}));

const facture = (n: number, statut: string) => ({
  numero_facture: `FAC-T-${100 + n}`,
  date_facture: `${String(n + 1).padStart(2, "0")}/11/2026`,
  code_contrat: "CTR-LUS-001",
  nom_client: `Client ${n}`,
  quantite: 1,
  prix_unitaire: 1000 * (n + 1),
  montant_total: 1000 * (n + 1),
  montant_verse: 0,
  reste_a_payer: 1000 * (n + 1),
  mode_paiement: "Chèque",
  statut,
});

/** Spaces of every kind as plain spaces, to compare formatted amounts. */
const plat = (t: string | null) => (t ?? "").replace(/[\s\u00a0\u202f]+/g, " ").trim();

const demarrer = (viewport = BUREAU): Promise<Page> =>
  banc.session(viewport, { contrats_nettoyage: CONTRATS_SEMES });

const message = (page: Page) => page.locator(".esp-message span");
const enregistrer = (page: Page) => page.locator(".esp-formulaire button[type=submit]");

describe("records: create, edit, delete", () => {
  it("creates an invoice with the contract rate, edits it to version 2, deletes it from its sheet", async () => {
    const page = await demarrer();
    await ouvrirModule(page, FACTURES);
    await page.getByText(`Aucun élément enregistré dans ${FACTURES}.`).waitFor();
    await page.getByRole("button", { name: "Créer le premier élément" }).click();
    await page.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();

    // Required fields are refused under the field, with no message bar.
    await enregistrer(page).click();
    await page.getByText("Le champ « Contrat associé » est obligatoire.").waitFor();
    await page.getByText("Le champ « Société / Banque cliente » est obligatoire.").waitFor();
    expect(await message(page).count()).toBe(0);

    await champ(page, "code_contrat").fill("CTR-LUS-002");
    await expect
      .poll(async () => plat(await champ(page, "prix_unitaire").inputValue()))
      .toBe("275 000");
    await champ(page, "nom_client").fill("Siège Logistique");
    await champ(page, "quantite").fill("2");
    await champ(page, "montant_verse").fill("100 000");
    expect(plat(await champ(page, "montant_total").inputValue())).toBe("550 000 FCFA");
    expect(plat(await champ(page, "reste_a_payer").inputValue())).toBe("450 000 FCFA");
    await enregistrer(page).click();
    await expect.poll(() => message(page).textContent()).toBe("Enregistrement créé avec succès.");
    await page.getByText("1 élément", { exact: true }).waitFor();

    let base = await lireBase(page, "factures_nettoyage");
    expect(base.lignes).toHaveLength(1);
    expect(base.lignes[0]).toMatchObject({
      code_contrat: "CTR-LUS-002",
      prix_unitaire: 275000,
      montant_total: 550000,
      reste_a_payer: 450000,
      version_enregistrement: 1,
      est_exemple: false,
    });
    expect(base.journal.map((e) => e.action)).toContain("CREATION");

    // Edit without change: version 2 and a MODIFICATION entry.
    await page.getByRole("button", { name: "Modifier", exact: true }).click();
    await page.getByRole("heading", { name: "Modifier — Facture / Encaissement" }).waitFor();
    await page.getByRole("button", { name: "Mettre à jour" }).click();
    await expect.poll(() => message(page).textContent()).toBe("Modifications enregistrées.");
    base = await lireBase(page, "factures_nettoyage");
    expect(base.lignes[0]!.version_enregistrement).toBe(2);
    expect(base.journal.filter((e) => e.action === "MODIFICATION")).toHaveLength(1);

    // Delete from the sheet: one SUPPRESSION_GROUPEE entry with nb=1.
    await page.getByRole("button", { name: "Ouvrir", exact: true }).click();
    await page.getByRole("heading", { name: /^Fiche Facture \/ Encaissement — FAC-/ }).waitFor();
    await page.getByText("Version 2").waitFor();
    await capture(page, "espace-e2e-fiche-bureau");
    await page.locator(".esp-fiche").getByRole("button", { name: "Supprimer" }).click();
    const dialogue = page.getByRole("dialog", { name: "Confirmer la suppression" });
    await dialogue.getByText("cette fiche (Facture / Encaissement)").waitFor();
    await dialogue.getByRole("button", { name: "Confirmer la suppression" }).click();
    await expect
      .poll(() => message(page).textContent())
      .toBe("1 élément(s) supprimé(s) définitivement.");
    expect(await page.locator(".esp-espace").getAttribute("data-vue")).toBe("liste");
    base = await lireBase(page, "factures_nettoyage");
    expect(base.lignes).toHaveLength(0);
    const suppressions = base.journal.filter((e) => e.action === "SUPPRESSION_GROUPEE");
    expect(suppressions).toHaveLength(1);
    expect(suppressions[0]!.details).toBe("nb=1");
  });

  it("numbers invoices in order and refuses a number typed twice", async () => {
    const page = await demarrer();
    // The year of the page's own clock, the one the numbering reads.
    const annee = await page.evaluate(() => new Date().getFullYear());
    await semerEnregistrements(page, "factures_nettoyage", [
      { ...facture(1, "Payée"), numero_facture: `FAC-${annee}-0041` },
    ]);
    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    expect(await champ(page, "numero_facture").inputValue()).toBe(`FAC-${annee}-0042`);
    await champ(page, "code_contrat").fill("CTR-LUS-001");
    await champ(page, "nom_client").fill("Banque du Port");
    await champ(page, "quantite").fill("1");
    await champ(page, "montant_verse").fill("0");
    await enregistrer(page).click();
    await expect.poll(() => message(page).textContent()).toBe("Enregistrement créé avec succès.");

    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    expect(await champ(page, "numero_facture").inputValue()).toBe(`FAC-${annee}-0043`);
    await champ(page, "numero_facture").fill(`fac-${annee}-0042 `);
    await champ(page, "code_contrat").fill("CTR-LUS-002");
    await champ(page, "nom_client").fill("Siège Logistique");
    await champ(page, "quantite").fill("1");
    await champ(page, "montant_verse").fill("0");
    await enregistrer(page).click();
    await page
      .getByText(
        `Le champ « N° facture / devis » doit être unique : « fac-${annee}-0042 » est déjà utilisé par une autre fiche.`,
      )
      .waitFor();
    await capture(page, "espace-e2e-code-en-double-bureau");
    const numeros = (await lireBase(page, "factures_nettoyage")).lignes.map(
      (l) => l.numero_facture,
    );
    expect(numeros.sort()).toEqual([`FAC-${annee}-0041`, `FAC-${annee}-0042`]);
  });

  it("refuses a negative amount with its text", async () => {
    const page = await demarrer();
    await ouvrirModule(page, STOCKS);
    await page.getByRole("button", { name: "Nouveau — Produit ou matériel" }).click();
    await champ(page, "designation").fill("Seaux");
    await champ(page, "quantite_stock").fill("4");
    await champ(page, "seuil_alerte").fill("2");
    await champ(page, "prix_unitaire").fill("-300");
    await enregistrer(page).click();
    await page.getByText("Le champ « Coût unitaire » ne peut pas être négatif.").waitFor();
    expect((await lireBase(page, "stocks_nettoyage")).lignes).toHaveLength(0);
    await capture(page, "espace-e2e-formulaire-erreur-bureau");
    expect(await violationsGraves(page)).toEqual([]);
  });

  it("creates a contract from an invoice and selects it", async () => {
    const page = await demarrer();
    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await page.getByRole("button", { name: "Créer rapidement : Contrat / Site pro" }).click();
    const dialogue = page.getByRole("dialog", { name: "Création rapide — Contrat / Site pro" });
    await dialogue.getByRole("button", { name: "Créer et sélectionner" }).click();
    await dialogue
      .getByText("Le champ « Site client (Banque / Bureau / Commerce) » est obligatoire.")
      .waitFor();
    // Every required field can be filled: the fee lies beyond the first six fields.
    await champ(page, "site_client", "rapide").fill("Clinique du Fleuve");
    await champ(page, "surface_m2", "rapide").fill("120");
    await champ(page, "cout_revient", "rapide").fill("90000");
    await champ(page, "prix_unitaire", "rapide").fill("160000");
    const code = await champ(page, "code_contrat", "rapide").inputValue();
    await dialogue.getByRole("button", { name: "Créer et sélectionner" }).click();
    await expect
      .poll(() => message(page).textContent())
      .toBe(`Contrat / Site pro « ${code} » créé et sélectionné.`);
    expect(await champ(page, "code_contrat").inputValue()).toBe(code);
    expect(plat(await champ(page, "prix_unitaire").inputValue())).toBe("160 000");
    const contrats = (await lireBase(page, "contrats_nettoyage")).lignes;
    expect(contrats.find((c) => c.code_contrat === code)).toMatchObject({
      prix_unitaire: 160000,
      marge_unitaire: 70000,
      est_exemple: false,
    });
  });

  it("deletes a selection made before a filter, hidden records included", async () => {
    const page = await demarrer();
    await semerEnregistrements(page, "factures_nettoyage", [
      facture(0, "Payée"),
      facture(1, "Payée"),
      facture(2, "Acompte reçu"),
      facture(3, "Payée"),
      facture(4, "Relance échéance"),
    ]);
    await ouvrirModule(page, FACTURES);
    await page.getByText("5 éléments", { exact: true }).waitFor();
    await page.getByRole("searchbox", { name: "Rechercher" }).fill("introuvable");
    await page
      .getByText("Aucun résultat ne correspond à votre recherche ou à vos filtres.")
      .waitFor();
    await page.getByRole("button", { name: "Effacer les filtres" }).click();
    await page.getByText("5 éléments", { exact: true }).waitFor();
    await page.getByRole("checkbox", { name: "Tout sélectionner" }).check();
    await page.getByRole("combobox", { name: "Filtrer par statut" }).selectOption("Payée");
    await page.getByText("3 éléments", { exact: true }).waitFor();
    expect(await page.getByRole("checkbox", { name: "Tout sélectionner" }).isChecked()).toBe(false);
    await page.getByRole("button", { name: "Supprimer (5)" }).click();
    const dialogue = page.getByRole("dialog", { name: "Confirmer la suppression" });
    await dialogue.getByText("5 élément(s) sélectionné(s)").waitFor();
    await dialogue.getByRole("button", { name: "Confirmer la suppression" }).click();
    await expect
      .poll(() => message(page).textContent())
      .toBe("5 élément(s) supprimé(s) définitivement.");
    expect((await lireBase(page, "factures_nettoyage")).lignes).toHaveLength(0);
    await page.getByText(`Aucun élément enregistré dans ${FACTURES}.`).waitFor();
  });
});

describe("rights", () => {
  it("a reader sees the list and sheets read-only; an operator cannot delete", async () => {
    const page = await demarrer();
    await semerEnregistrements(page, "factures_nettoyage", [facture(0, "Payée")]);
    await semerComptes(page, [
      { identifiant: "lea", nom_complet: "Léa Samba", role: "lecteur", pin: "333333" },
      { identifiant: "paul", nom_complet: "Paul Moukala", role: "operateur", pin: "222222" },
    ]);
    await verrouiller(page);
    await deverrouiller(page, "333333", "lea");
    await page.locator("[data-ecran=accueil]").waitFor();
    await ouvrirModule(page, FACTURES);
    await page.getByText("1 élément · Lecture seule", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: /^Nouveau/ }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Modifier" }).count()).toBe(0);
    await page.getByRole("checkbox", { name: "Tout sélectionner" }).check();
    expect(await page.getByRole("button", { name: /^Supprimer/ }).count()).toBe(0);
    await page.getByRole("button", { name: "Ouvrir", exact: true }).click();
    await page.getByRole("heading", { name: /^Fiche Facture/ }).waitFor();
    const actions = page.locator(".esp-fiche");
    expect(await actions.getByRole("button", { name: "Supprimer" }).count()).toBe(0);
    expect(await actions.getByRole("button", { name: "Modifier" }).count()).toBe(0);

    await verrouiller(page);
    await deverrouiller(page, "222222", "paul");
    await page.locator("[data-ecran=accueil]").waitFor();
    await ouvrirModule(page, FACTURES);
    await page.getByText("1 élément", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).waitFor();
    await page.getByRole("checkbox", { name: "Tout sélectionner" }).check();
    await page.getByRole("button", { name: "Exporter PDF sélection" }).waitFor();
    expect(await page.getByRole("button", { name: /^Supprimer/ }).count()).toBe(0);
  });
});

describe("leaving a form", () => {
  it("the shell asks before leaving unsaved changes; the form's own dialog abandons", async () => {
    const page = await demarrer();
    await ouvrirModule(page, CONTRATS);
    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    await champ(page, "site_client").fill("Pharmacie Centrale");
    await page
      .getByRole("navigation", { name: "Navigation principale" })
      .getByRole("button")
      .filter({ hasText: STOCKS })
      .click();
    const modale = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await modale.getByText(/Un formulaire en cours comporte des modifications/).waitFor();
    await modale.getByRole("button", { name: "Continuer la saisie" }).click();
    expect(await champ(page, "site_client").inputValue()).toBe("Pharmacie Centrale");

    await page.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    const propre = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await propre.getByText(/Vous avez commencé à renseigner ce formulaire/).waitFor();
    await propre.getByRole("button", { name: "Abandonner" }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
  });

  it("keeps a new record's draft across a reload and a restart of the application", async () => {
    let page = await banc.profil(BUREAU);
    await premierDemarrage(page);
    await ouvrirModule(page, CONTRATS);
    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    const code = await champ(page, "code_contrat").inputValue();
    await champ(page, "site_client").fill("Banque du Plateau");

    await page.reload();
    await ouvrirModule(page, CONTRATS);
    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    expect(await champ(page, "site_client").inputValue()).toBe("Banque du Plateau");
    expect(await champ(page, "code_contrat").inputValue()).toBe(code);

    const contexte = page.context();
    await page.close();
    await banc.redemarrer();
    page = await contexte.newPage();
    await page.goto(banc.hote.adresse);
    await deverrouiller(page, PIN_PROPRIETAIRE);
    await page.locator("[data-ecran=accueil]").waitFor();
    await ouvrirModule(page, CONTRATS);
    await page.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    expect(await champ(page, "site_client").inputValue()).toBe("Banque du Plateau");
    expect(await champ(page, "code_contrat").inputValue()).toBe(code);
  });
});

describe("back requests and remembered list state", () => {
  it("closes the calendar first, then leaves the form, then the shell navigates", async () => {
    const page = await demarrer({ width: 800, height: 1000 });
    await ouvrirModule(page, CONTRATS);
    await page.getByRole("searchbox", { name: "Rechercher" }).fill("plateau");
    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    const calendrier = page.getByRole("dialog", { name: "Calendrier Date émission" });
    await calendrier.waitFor();
    const retour = page.getByRole("button", { name: "Retour", exact: true }).first();
    await retour.click();
    expect(await calendrier.count()).toBe(0);
    expect(await page.locator(".esp-espace").getAttribute("data-vue")).toBe("formulaire");
    await retour.click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    await retour.click();
    await page.getByRole("heading", { name: new RegExp(CONTRATS) }).waitFor();
    // The contracts list comes back with its search text.
    expect(await page.getByRole("searchbox", { name: "Rechercher" }).inputValue()).toBe("plateau");
  });

  it("comes back from a record sheet to the same scroll position", async () => {
    const page = await demarrer();
    await semerEnregistrements(
      page,
      "factures_nettoyage",
      Array.from({ length: 80 }, (_, n) => facture(n, "Payée")),
    );
    await ouvrirModule(page, FACTURES);
    const defilement = page.locator(".esp-defilement");
    await defilement.evaluate((el) => (el.scrollTop = 900));
    // The rows around the scrolled position are drawn under a blank top spacer.
    await page.locator(".esp-table tbody tr[aria-hidden]").first().waitFor();
    // A row drawn around the scrolled position, once the drawn window has
    // followed the scroll: a click on a row outside the visible part would
    // scroll the list itself first.
    const ligne = page.locator(".esp-table tbody tr:not([aria-hidden])").nth(12);
    await expect
      .poll(() =>
        ligne.evaluate((tr) => {
          const zone = tr.closest(".esp-defilement")!.getBoundingClientRect();
          const r = tr.getBoundingClientRect();
          return r.top >= zone.top && r.bottom <= zone.bottom;
        }),
      )
      .toBe(true);
    const numero = (await ligne.locator("td").nth(1).textContent())!.trim();
    // The drawn window may still move: open the row by its number, not its place.
    await page
      .locator(".esp-table tbody tr", {
        has: page.getByRole("cell", { name: numero, exact: true }),
      })
      .getByRole("button", { name: "Ouvrir" })
      .click();
    await page.getByRole("heading", { name: new RegExp(numero) }).waitFor();
    await page.getByRole("button", { name: "Retour à la liste" }).click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    expect(await page.locator(".esp-defilement").evaluate((el) => el.scrollTop)).toBe(900);
  });
});

describe("date entry", () => {
  it("masks, checks while typing and on leaving, and chooses from the calendar", async () => {
    const page = await demarrer();
    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    const date = champ(page, "date_facture");
    const zone = page.locator(".esp-champ-date");

    await date.fill("");
    await date.pressSequentially("32");
    await zone.getByText("Le jour doit être compris entre 01 et 31.").waitFor();
    await date.fill("");
    await date.pressSequentially("29022025");
    expect(await date.inputValue()).toBe("29/02/2025");
    await zone.getByText("La date 29/02/2025 n'existe pas dans le calendrier.").waitFor();
    await date.fill("2026-11-29");
    expect(await date.inputValue()).toBe("29/11/2026");
    expect(await zone.locator(".esp-erreur-champ").count()).toBe(0);

    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    const calendrier = page.getByRole("dialog", { name: "Calendrier Date émission" });
    expect(await calendrier.getByRole("combobox", { name: "Mois" }).inputValue()).toBe("11");
    expect(await calendrier.getByRole("combobox", { name: "Année" }).inputValue()).toBe("2026");
    expect(await calendrier.locator(".esp-cal-vide").count()).toBe(6);
    await calendrier.getByRole("button", { name: "-10a" }).click();
    expect(await calendrier.getByRole("combobox", { name: "Année" }).inputValue()).toBe("2016");
    await calendrier.getByRole("combobox", { name: "Mois" }).selectOption("2");
    await calendrier.getByRole("button", { name: "29", exact: true }).click();
    expect(await date.inputValue()).toBe("29/02/2016");
    expect(await calendrier.count()).toBe(0);

    // A double click selects the part under the caret: day, month or year.
    const segment = (position: number) =>
      date.evaluate((el: HTMLInputElement, p) => {
        el.focus();
        el.setSelectionRange(p, p);
        el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
        return [el.selectionStart, el.selectionEnd];
      }, position);
    expect(await segment(1)).toEqual([0, 2]);
    expect(await segment(4)).toEqual([3, 5]);
    expect(await segment(8)).toEqual([6, 10]);

    // Escape closes the calendar and nothing else.
    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    await calendrier.waitFor();
    await page.keyboard.press("Escape");
    expect(await calendrier.count()).toBe(0);
    expect(await page.locator(".esp-espace").getAttribute("data-vue")).toBe("formulaire");

    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    await calendrier.getByRole("button", { name: "Aujourd'hui" }).click();
    const today = await page.evaluate(() => {
      const d = new Date();
      const z = (n: number) => String(n).padStart(2, "0");
      return `${z(d.getDate())}/${z(d.getMonth() + 1)}/${d.getFullYear()}`;
    });
    expect(await date.inputValue()).toBe(today);

    // A press outside the field closes it too.
    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    await calendrier.waitFor();
    await page.locator(".esp-titre-formulaire").click();
    expect(await calendrier.count()).toBe(0);
  });
});

describe("table alignment", () => {
  it("aligns one cell, then a whole column, and counts the adjustments", async () => {
    const page = await demarrer();
    await semerEnregistrements(page, "factures_nettoyage", [
      facture(0, "Payée"),
      facture(1, "Payée"),
    ]);
    await ouvrirModule(page, FACTURES);
    await page.getByRole("button", { name: "Alignement", exact: true }).click();
    const barre = page.getByRole("toolbar", {
      name: "Alignement et espacement des cellules du tableau",
    });
    await barre.getByText("Ligne 1 · N° facture / devis").waitFor();
    expect(await violationsGraves(page)).toEqual([]);
    await barre.getByRole("button", { name: "Droite" }).click();
    const corps = page.locator(".esp-table tbody tr:not([aria-hidden])");
    const alignement = (ligne: number, colonne: number) =>
      corps
        .nth(ligne)
        .locator("td")
        .nth(colonne)
        .evaluate((td) => getComputedStyle(td).textAlign);
    expect(await alignement(0, 1)).toBe("right");
    expect(await alignement(1, 1)).toBe("center");
    await page.getByRole("button", { name: "Alignement (1)" }).waitFor();

    await page.locator(".esp-table th", { hasText: "Société / Banque cliente" }).click();
    await barre.getByText("En-tête · Société / Banque cliente").waitFor();
    expect(await barre.getByRole("button", { name: "Colonne" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    await barre.getByRole("button", { name: "Droite" }).click();
    expect(await alignement(0, 4)).toBe("right");
    expect(await alignement(1, 4)).toBe("right");
    await page.getByRole("button", { name: "Alignement (2)" }).waitFor();
    await capture(page, "espace-e2e-alignement-bureau");
    const stocke = await page.evaluate(() => localStorage.getItem("korvel-table-align-v1"));
    expect(JSON.parse(stocke!).module4.colonnes).toEqual({ nom_client: { h: "right" } });
  });
});

describe("phone", () => {
  it("shows three short columns with a total, and deletes from the row action sheet", async () => {
    const page = await demarrer(TELEPHONE);
    await semerEnregistrements(page, "factures_nettoyage", [
      facture(0, "Payée"),
      facture(1, "Payée"),
    ]);
    await ouvrirModule(page, FACTURES);
    expect(await violationsGraves(page)).toEqual([]);
    const entetes = await page.locator(".esp-table thead th").allTextContents();
    expect(entetes.slice(1, 4).map((t) => t.replace(/ [▲▼]$/, ""))).toEqual([
      "Réf.",
      "Date",
      "Total facturé",
    ]);
    const total = await page.locator(".esp-table tfoot td").allTextContents();
    expect(total.map(plat)).toEqual(["", "Total (2)", "", "3 000 FCFA", ""]);
    await capture(page, "espace-e2e-liste-telephone");
    await page.getByRole("button", { name: "Actions de la ligne" }).first().click();
    const feuille = page.getByRole("dialog", { name: "FAC-T-101" });
    await feuille.getByRole("button", { name: "Ouvrir la fiche détaillée" }).waitFor();
    await feuille.getByRole("button", { name: "Supprimer" }).click();
    const dialogue = page.getByRole("dialog", { name: "Confirmer la suppression" });
    await dialogue.locator("strong", { hasText: "FAC-T-101" }).waitFor();
    await dialogue.getByRole("button", { name: "Confirmer la suppression" }).click();
    await expect
      .poll(() => message(page).textContent())
      .toBe("1 élément(s) supprimé(s) définitivement.");
    await page.getByText("1 élément", { exact: true }).waitFor();
  });
});
