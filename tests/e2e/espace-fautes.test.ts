// Traps of the module workspace found in use: back requests over the A4
// viewer, retyping one part of a date, double clicks on writing buttons, typing
// over an amount, Escape in the calendar after a click on its background.
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, TELEPHONE } from "../support/hote";
import { CONTRAT_SEME, FACTURE_SEMEE, bancE2e } from "./banc";
import { capture } from "./outils";
import { champ, lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";

const banc = bancE2e();
let onglet: Page;

beforeAll(async () => {
  onglet = await banc.session(BUREAU, {
    contrats_nettoyage: [{ ...CONTRAT_SEME, prix_unitaire: 250000 }],
  });
});

const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const TABLETTE = { width: 800, height: 1000 };

/**
 * The one tab of the file, reloaded at the given size: the session stays open,
 * on the dashboard. A form the previous test left open would come back after
 * the reload, with its edit or its new record's draft: all are put away first.
 */
async function page(taille = BUREAU): Promise<Page> {
  await onglet.setViewportSize(taille);
  await onglet.evaluate(() => {
    sessionStorage.removeItem("korvel-open-form");
    for (const cle of Object.keys(localStorage)) {
      if (cle.startsWith("korvel-edit-draft-") || cle.startsWith("korvel-draft-")) {
        localStorage.removeItem(cle);
      }
    }
  });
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

describe("date entry", () => {
  it("retyping the day, the month or the year replaces that part only", async () => {
    const p = await page();
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    const date = champ(p, "date_facture");
    await date.fill("29/11/2026");
    // A double click on a part selects it, as the person does.
    const retaper = async (position: number, touches: string) => {
      await date.evaluate((el: HTMLInputElement, pos) => {
        el.focus();
        el.setSelectionRange(pos, pos);
        el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      }, position);
      await p.keyboard.type(touches);
      return date.inputValue();
    };
    expect(await retaper(4, "01")).toBe("29/01/2026");
    expect(await retaper(1, "03")).toBe("03/01/2026");
    expect(await retaper(8, "2025")).toBe("03/01/2025");
    expect(await p.locator(".esp-champ-date .esp-erreur-champ").count()).toBe(0);
  });

  it("a date typed with one-digit day or month, as people write it, keeps its parts", async () => {
    const p = await page(TELEPHONE);
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    const date = champ(p, "date_facture");
    for (const [touches, attendu] of [
      ["15/1/2026", "15/01/2026"],
      ["5/11/2026", "05/11/2026"],
    ]) {
      await date.fill("");
      await date.click();
      await p.keyboard.type(touches);
      expect(await date.inputValue()).toBe(attendu);
    }
    await champ(p, "nom_client").click();
    expect(await p.locator(".esp-champ-date .esp-erreur-champ").count()).toBe(0);
  });

  it("a pasted date is read whole: the date meant, or the text kept with the message", async () => {
    const p = await page();
    await p.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    const date = champ(p, "date_facture");
    const erreur = p.locator(".esp-champ-date .esp-erreur-champ");
    const coller = async (texte: string) => {
      await p.evaluate((t) => navigator.clipboard.writeText(t), texte);
      await date.click();
      await p.keyboard.press("ControlOrMeta+A");
      await p.keyboard.press("ControlOrMeta+V");
    };
    for (const texte of ["15/1/2026", "15 - 1 - 2026"]) {
      await coller(texte);
      expect(await date.inputValue()).toBe("15/01/2026");
      expect(await erreur.count()).toBe(0);
    }
    await coller("15/1/26");
    expect(await date.inputValue()).toBe("15/1/26");
    await erreur.getByText("Format attendu : JJ/MM/AAAA (ex. 20/11/2026).").waitFor();
    await champ(p, "nom_client").click();
    expect(await erreur.textContent()).toBe("Format attendu : JJ/MM/AAAA (ex. 20/11/2026).");
    // Mending the kept text by hand: the year typed in full gives the date meant.
    await date.evaluate((el: HTMLInputElement) => {
      el.focus();
      el.setSelectionRange(5, 5);
    });
    await p.keyboard.type("20");
    expect(await date.inputValue()).toBe("15/01/2026");
    expect(await erreur.count()).toBe(0);
  });

  it("Escape closes the calendar after a click on a part that takes no focus", async () => {
    const p = await page();
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await p.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    const calendrier = p.getByRole("dialog", { name: "Calendrier Date émission" });
    await calendrier.locator(".esp-cal-entete").first().click();
    await p.keyboard.press("Escape");
    expect(await calendrier.count()).toBe(0);
    expect(await vue(p)).toBe("formulaire");
  });
});

describe("amounts", () => {
  it("typing over an amount entered with Tab replaces it", async () => {
    const p = await page();
    await ouvrirModule(p, CONTRATS);
    await p.getByRole("button", { name: "Modifier" }).first().click();
    const prix = champ(p, "prix_unitaire");
    expect((await prix.inputValue()).replace(/\s/g, " ")).toBe("250 000");
    await champ(p, "cout_revient").focus();
    await p.keyboard.press("Tab");
    await p.keyboard.type("300000");
    expect(await prix.inputValue()).toBe("300000");
    // Back with Shift+Tab from the next field.
    await p.keyboard.press("Tab");
    await p.keyboard.press("Shift+Tab");
    await p.keyboard.type("275000");
    expect(await prix.inputValue()).toBe("275000");
    await capture(p, "espace-fautes-montant-bureau");
  });

  it("a refused amount stays as typed beside its message once the field is left", async () => {
    const p = await page(TELEPHONE);
    await ouvrirModule(p, CONTRATS);
    await p.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    const surface = champ(p, "surface_m2");
    await surface.click();
    await p.keyboard.type("1.200");
    await champ(p, "site_client").click();
    expect(await surface.inputValue()).toBe("1.200");
    await p
      .getByText(
        "Le champ « Surface (m²) » attend un nombre entier, sans virgule ni point (« 1.200 » refusé).",
      )
      .waitFor();
    await capture(p, "espace-fautes-montant-refuse-telephone");
  });

  it("a refused payment leaves the whole invoice due instead of a misread sum", async () => {
    const p = await page(TELEPHONE);
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await champ(p, "quantite").fill("3");
    await champ(p, "prix_unitaire").fill("380 000");
    await champ(p, "montant_verse").fill("500.000");
    await champ(p, "nom_client").click();
    const texte = async (cle: string) => (await champ(p, cle).inputValue()).replace(/\s/g, " ");
    expect(await texte("montant_total")).toBe("1 140 000 FCFA");
    expect(await texte("reste_a_payer")).toBe("1 140 000 FCFA");
    expect(await champ(p, "statut").inputValue()).toBe("Facturée / En attente");
  });
});

describe("one write per action", () => {
  const codes = async (p: Page) =>
    (await lireBase(p, "contrats_nettoyage")).lignes.map((l) => String(l.code_contrat));

  it("a double click on quick creation's button creates one contract", async () => {
    const p = await page();
    await ouvrirModule(p, FACTURES);
    await p.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await p.getByRole("button", { name: "Créer rapidement : Contrat / Site pro" }).click();
    const dialogue = p.getByRole("dialog", { name: "Création rapide — Contrat / Site pro" });
    await champ(p, "site_client", "rapide").fill("Clinique du Fleuve");
    await champ(p, "surface_m2", "rapide").fill("120");
    await champ(p, "cout_revient", "rapide").fill("90000");
    await champ(p, "prix_unitaire", "rapide").fill("160000");
    const code = await champ(p, "code_contrat", "rapide").inputValue();
    await dialogue.getByRole("button", { name: "Créer et sélectionner" }).dblclick();
    await expect.poll(() => dialogue.count()).toBe(0);
    await expect.poll(async () => (await codes(p)).filter((c) => c === code).length).toBe(1);
    await new Promise((r) => setTimeout(r, 300));
    expect((await codes(p)).filter((c) => c === code)).toHaveLength(1);
  });

  it("a double click on the unsaved-changes dialog's Enregistrer creates one record", async () => {
    const p = await page();
    await ouvrirModule(p, CONTRATS);
    await p.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    const code = await champ(p, "code_contrat").inputValue();
    await champ(p, "site_client").fill("Pharmacie du Port");
    await champ(p, "type_local").selectOption("Commerce & Showroom");
    await champ(p, "frequence_creneau").selectOption("Hebdomadaire & Week-end");
    await champ(p, "surface_m2").fill("80");
    await champ(p, "cout_revient").fill("50000");
    await champ(p, "prix_unitaire").fill("90000");
    await champ(p, "statut").selectOption("Contrat actif");
    await p.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    const dialogue = p.getByRole("dialog", { name: "Modifications non enregistrées" });
    await dialogue.getByRole("button", { name: "Enregistrer" }).dblclick();
    await p.locator(".esp-espace[data-vue=liste]").waitFor();
    await new Promise((r) => setTimeout(r, 300));
    expect((await codes(p)).filter((c) => c === code)).toHaveLength(1);
  });

  it("a double click on the deletion confirmation deletes once", async () => {
    const p = await page();
    await semerEnregistrements(p, "factures_nettoyage", [
      { numero_facture: "FAC-DBL-1", nom_client: "Client", statut: "Payée" },
    ]);
    await ouvrirModule(p, FACTURES);
    await p.getByRole("checkbox", { name: "Tout sélectionner" }).check();
    await p.getByRole("button", { name: /^Supprimer \(/ }).click();
    const dialogue = p.getByRole("dialog", { name: "Confirmer la suppression" });
    await dialogue.getByRole("button", { name: "Confirmer la suppression" }).dblclick();
    await expect.poll(() => dialogue.count()).toBe(0);
    await new Promise((r) => setTimeout(r, 300));
    const journal = (await lireBase(p, "factures_nettoyage")).journal;
    expect(journal.filter((e) => e.action === "SUPPRESSION_GROUPEE")).toHaveLength(1);
  });
});

describe("phone", () => {
  it("the viewer's buttons are 44 px high", async () => {
    const p = await page(TELEPHONE);
    await ouvrirModule(p, CONTRATS);
    const outils = p.getByRole("button", { name: /^Outils/ });
    await outils.click();
    expect(await outils.getAttribute("aria-expanded")).toBe("true");
    await p.locator(".esp-tiroir-outils").getByRole("button", { name: "Aperçu" }).click();
    const visionneuse = p.getByTestId("visualiseur-a4-interne");
    await visionneuse.waitFor();
    const hauteurs = await visionneuse
      .locator(".doc-bouton:visible")
      .evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect().height));
    expect(hauteurs.length).toBeGreaterThan(5);
    expect(Math.min(...hauteurs)).toBeGreaterThanOrEqual(44);
    await capture(p, "espace-fautes-visionneuse-telephone");
  });

  it("large totals read whole in the indicator cards and the total line", async () => {
    const p = await page(TELEPHONE);
    await semerEnregistrements(
      p,
      "factures_nettoyage",
      [1, 2, 3].map((i) => ({
        ...FACTURE_SEMEE,
        numero_facture: `FAC-GROS-${i}`,
        quantite: 12,
        prix_unitaire: 1_041_666_666,
        montant_total: 12_499_999_992,
        reste_a_payer: 12_499_999_992,
      })),
    );
    await ouvrirModule(p, FACTURES);
    const coupes = await p
      .locator(".esp-indicateur-valeur, .esp-table tfoot td")
      .evaluateAll((es) =>
        es
          .filter((e) => e.scrollWidth > e.clientWidth + 1)
          .map((e) => `${e.textContent} (${e.scrollWidth} > ${e.clientWidth})`),
      );
    expect(coupes).toEqual([]);
    expect(
      await p
        .locator(".esp-indicateur-valeur")
        .first()
        .evaluate((e) => e.textContent),
    ).toBe("37\u00a0499\u00a0999\u00a0976 FCFA");
    await capture(p, "espace-fautes-gros-totaux-telephone");

    // A desktop column too narrow for the amount shows it whole on hover.
    await p.setViewportSize(BUREAU);
    const cellule = p.locator(".esp-table tbody tr").first().locator(".esp-cellule").nth(5);
    await expect
      .poll(() => cellule.getAttribute("title"))
      .toBe("12\u00a0499\u00a0999\u00a0992 FCFA");
  });
});

describe("desktop list", () => {
  it("every cut header or cell reads whole on hover, and whole to a screen reader", async () => {
    const p = await page();
    await semerEnregistrements(p, "contrats_nettoyage", [
      {
        ...CONTRAT_SEME,
        code_contrat: "CTR-LUS-LONG-2026-0001",
        site_client: "Agence Bancaire Centrale du Plateau, immeuble des Assurances Réunies",
        type_local: "Banque & Agence financière",
        statut: "Contrat actif",
      },
    ]);
    await ouvrirModule(p, CONTRATS);
    await capture(p, "espace-fautes-liste-coupee-bureau");
    const coupes = await p.locator(".esp-table th, .esp-table .esp-cellule").evaluateAll((es) =>
      es
        .filter((e) => e.scrollWidth > e.clientWidth + 1)
        .map((e) => ({
          texte: (e.textContent ?? "").replace(/ \[[A-Z]-[A-Z]\]$/, ""),
          titre: e.getAttribute("title") ?? "",
          entete: e.tagName === "TH",
        })),
    );
    // The long site, the long code and several headers are cut at this size.
    expect(coupes.filter((c) => c.entete).length).toBeGreaterThan(1);
    expect(coupes.filter((c) => !c.entete).length).toBeGreaterThan(1);
    for (const c of coupes) {
      if (c.entete) expect(c.titre.startsWith(`${c.texte} — `), c.titre).toBe(true);
      else expect(c.titre).toBe(c.texte);
    }
    const ligne = p.getByRole("row", { name: /CTR-LUS-LONG-2026-0001/ });
    await ligne
      .getByRole("cell", {
        name: "Agence Bancaire Centrale du Plateau, immeuble des Assurances Réunies",
        exact: true,
      })
      .waitFor();
    await p
      .getByRole("columnheader", { name: "Site client (Banque / Bureau / Commerce)", exact: true })
      .waitFor();
  });
});
