// Money owed followed to the end through the real host in browser mode, at
// desktop and phone sizes: an overdue invoice shows how late it is in the
// list and the sheet, the "Impayées échues" filter keeps it and the
// "Impayés échus" card sums it; "Facturer le mois" bills three active
// contracts (the suspended one is left out) in one step, and a second run
// finds nothing left to bill.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BUREAU, RACINE, TELEPHONE } from "../support/hote";
import { bancE2e, CONTRAT_SEME } from "./banc";
import {
  champ,
  lireBase,
  ouvrirEcran,
  ouvrirFiche,
  ouvrirModule,
  semerEnregistrements,
} from "./espace-outils";
import { capture } from "./outils";
import { plat } from "./tva";

const banc = bancE2e({ telechargements: false });

const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const MOIS = [
  "janvier",
  "février",
  "mars",
  "avril",
  "mai",
  "juin",
  "juillet",
  "août",
  "septembre",
  "octobre",
  "novembre",
  "décembre",
];

const message = (page: Page) => page.locator(".esp-message span");
const deux = (n: number) => String(n).padStart(2, "0");
const jj = (d: Date) => `${deux(d.getDate())}/${deux(d.getMonth() + 1)}/${d.getFullYear()}`;

/** Today as the page's own clock reads it, and a date some days from it. */
async function aujourdhuiPage(page: Page) {
  const ms = await page.evaluate(() => Date.now());
  const jour = (decalage: number) => {
    const d = new Date(ms);
    d.setDate(d.getDate() + decalage);
    return d;
  };
  return { jour, texte: (decalage: number) => jj(jour(decalage)) };
}

const contrat = (code: string, site: string, prix: number, statut = "Contrat actif") => ({
  ...CONTRAT_SEME,
  code_contrat: code,
  site_client: site,
  prix_unitaire: prix,
  statut,
});

const CONTRATS = [
  contrat("CON-2026-0003", "Showroom Étoile", 220000),
  contrat("CON-2026-0001", "Agence Bancaire Centrale", 380000),
  contrat("CON-2026-0004", "Entrepôt Nord", 90000, "Suspendu"),
  contrat("CON-2026-0002", "Siège Logistique Atlantique", 275000),
];

/** Each row's cells, joined by " | ". */
const cellules = (lignes: Locator) =>
  lignes.evaluateAll((trs) =>
    trs.map((tr) =>
      [...(tr as HTMLTableRowElement).cells]
        .map((c) => (c.textContent ?? "").replace(/[\s\u00a0\u202f]+/g, " ").trim())
        .join(" | ")
        .trim(),
    ),
  );

async function outils(page: Page) {
  const bouton = page.getByRole("button", { name: /^Outils/ });
  if (await bouton.isVisible()) await bouton.click();
}

describe.each([
  ["bureau", BUREAU],
  ["telephone", TELEPHONE],
])("invoices followed to their due date (%s)", (taille, viewport) => {
  it("an overdue invoice: its days late, the filter and the card; a paid one is never late", async () => {
    const session = await banc.session(viewport, { contrats_nettoyage: [CONTRATS[1]!] });
    await suivreEcheances(session);
    const { texte } = await aujourdhuiPage(session);
    await semerEnregistrements(session, "factures_nettoyage", [
      {
        numero_facture: "FAC-2026-0001",
        date_facture: texte(-40),
        date_echeance: texte(-10),
        code_contrat: "CON-2026-0001",
        nom_client: "Banque Centrale",
        quantite: 1,
        prix_unitaire: 380000,
        montant_total: 380000,
        montant_verse: 80000,
        reste_a_payer: 300000,
        mode_paiement: "Chèque",
        statut: "Acompte reçu",
      },
      {
        numero_facture: "FAC-2026-0002",
        date_facture: texte(-40),
        date_echeance: texte(-10),
        code_contrat: "CON-2026-0001",
        nom_client: "Banque Centrale",
        quantite: 1,
        prix_unitaire: 100000,
        montant_total: 100000,
        montant_verse: 100000,
        reste_a_payer: 0,
        mode_paiement: "Chèque",
        statut: "Payée",
      },
      {
        numero_facture: "FAC-2026-0003",
        date_facture: texte(-5),
        date_echeance: texte(25),
        code_contrat: "CON-2026-0001",
        nom_client: "Banque Centrale",
        quantite: 1,
        prix_unitaire: 50000,
        montant_total: 50000,
        montant_verse: 0,
        reste_a_payer: 50000,
        mode_paiement: "Chèque",
        statut: "Facturée / En attente",
      },
    ]);
    await ouvrirModule(session, FACTURES);
    const liste = session.locator(".esp-espace[data-vue=liste]");
    await expect.poll(async () => plat(await liste.textContent())).toContain("En retard de 10 j");
    expect((await liste.locator(".esp-retard").allTextContents()).map(plat)).toEqual([
      "En retard de 10 j",
    ]);
    const carte = session.locator(".esp-indicateur", { hasText: "Impayés échus" });
    expect(plat(await carte.locator(".esp-indicateur-valeur").textContent())).toBe("300 000 FCFA");
    await session.getByLabel("Filtrer par statut").selectOption("Impayées échues");
    await expect.poll(async () => liste.locator("tbody tr:has(td)").count()).toBe(1);
    await capture(session, `echeances-liste-${taille}`);
    await ouvrirFiche(session, session.getByText("FAC-2026-0001").first());
    const fiche = plat(await session.locator(".esp-fiche").textContent());
    expect(fiche).toContain("En retard de 10 j");
    expect(fiche).toContain(texte(-10));
  }, 120_000);

  it("a new invoice falls due 45 days after emission, following the emission date until the due date is typed", async () => {
    const session = await banc.session(viewport, { contrats_nettoyage: [CONTRATS[1]!] });
    await ouvrirEcranParametres(session);
    // Nothing of it shows until the organisation follows its invoices.
    expect(await session.getByLabel("Délai de paiement (jours)").count()).toBe(0);
    await session
      .getByLabel("Suivre les échéances, encaissements et relances des factures")
      .check();
    await session.getByLabel("Délai de paiement (jours)").fill("400");
    await session.getByRole("button", { name: "Enregistrer l'identité" }).click();
    await expect
      .poll(async () => plat(await session.locator("body").textContent()))
      .toContain("« Délai de paiement (jours) » doit être un nombre entier de 0 à 365");
    await session.getByLabel("Délai de paiement (jours)").fill("45");
    await session.getByRole("button", { name: "Enregistrer l'identité" }).click();
    await expect
      .poll(async () => plat(await session.locator("body").textContent()))
      .toContain("Identité et préférences documentaires enregistrées.");
    const { texte } = await aujourdhuiPage(session);
    await ouvrirModule(session, FACTURES);
    await session.getByRole("button", { name: "Créer le premier élément" }).click();
    await session.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" }).waitFor();
    const echeance = champ(session, "date_echeance");
    await expect.poll(() => echeance.inputValue()).toBe(texte(45));
    const emission = champ(session, "date_facture");
    await emission.fill(texte(-45));
    await emission.blur();
    await expect.poll(() => echeance.inputValue()).toBe(texte(0));
    await echeance.fill(texte(3));
    await echeance.blur();
    await emission.fill(texte(-50));
    await emission.blur();
    await expect.poll(() => echeance.inputValue()).toBe(texte(3));
  }, 120_000);
});

/** The settings: invoices followed to the end, with a payment delay when one is given. */
async function suivreEcheances(page: Page, delai?: string) {
  await ouvrirEcranParametres(page);
  await page.getByLabel("Suivre les échéances, encaissements et relances des factures").check();
  if (delai !== undefined) await page.getByLabel("Délai de paiement (jours)").fill(delai);
  await page.getByRole("button", { name: "Enregistrer l'identité" }).click();
  await expect
    .poll(async () => plat(await page.locator("body").textContent()))
    .toContain("Identité et préférences documentaires enregistrées.");
}

async function ouvrirEcranParametres(page: Page) {
  await ouvrirEcran(page, "Paramètres");
  await page
    .getByRole("heading", { name: "Identité de votre entreprise et documents A4" })
    .waitFor();
}

describe.each([
  ["bureau", BUREAU],
  ["telephone", TELEPHONE],
])("billing the month (%s)", (taille, viewport) => {
  it("three active contracts billed in one step, the suspended one left out; again: nothing to bill", async () => {
    const session = await banc.session(viewport, {
      contrats_nettoyage: CONTRATS,
      factures_nettoyage: [
        {
          numero_facture: "FAC-2020-0001",
          date_facture: "05/03/2020",
          code_contrat: "CON-2026-0002",
          nom_client: "Groupe Logistique Atlantique SA",
          quantite: 1,
          prix_unitaire: 275000,
          montant_verse: 275000,
          mode_paiement: "Chèque",
          statut: "Payée",
        },
      ],
    });
    await suivreEcheances(session);
    const ms = await session.evaluate(() => Date.now());
    const maintenant = new Date(ms);
    const mois = maintenant.getMonth() + 1;
    const annee = maintenant.getFullYear();
    const enLettres = `${MOIS[mois - 1]} ${annee}`;
    await ouvrirModule(session, FACTURES);
    await outils(session);
    await session.getByRole("button", { name: "Facturer le mois" }).click();
    const dialogue = session.getByRole("dialog", { name: "Facturation du mois" });
    await dialogue.waitFor();
    const lignes = dialogue.locator("tbody tr");
    await expect.poll(() => lignes.count()).toBe(3);
    expect(await cellules(dialogue.locator("tbody tr"))).toEqual([
      "| CON-2026-0001 | Agence Bancaire Centrale | 380 000 FCFA",
      "| CON-2026-0002 | Siège Logistique Atlantique | 275 000 FCFA",
      "| CON-2026-0003 | Showroom Étoile | 220 000 FCFA",
    ]);
    expect(await cellules(dialogue.locator("tfoot tr"))).toEqual(["| Total | 875 000 FCFA"]);
    await capture(session, `facturation-dialogue-${taille}`);
    const creer = dialogue.getByRole("button", { name: "Créer 3 factures" });
    await creer.dblclick();
    await expect
      .poll(() => message(session).textContent())
      .toBe(`3 factures créées pour ${enLettres}.`);
    const factures = (await lireBase(session, "factures_nettoyage")).lignes;
    const nouvelles = factures
      .filter((f) => f.periode === `${deux(mois)}/${annee}`)
      .sort((a, b) => String(a.numero_facture).localeCompare(String(b.numero_facture)));
    expect(nouvelles).toHaveLength(3);
    const emission = jj(maintenant);
    const echeance = new Date(ms);
    echeance.setDate(echeance.getDate() + 30);
    expect(nouvelles.map((f) => [f.numero_facture, f.code_contrat, f.nom_client])).toEqual([
      [`FAC-${annee}-0001`, "CON-2026-0001", "Agence Bancaire Centrale"],
      [`FAC-${annee}-0002`, "CON-2026-0002", "Groupe Logistique Atlantique SA"],
      [`FAC-${annee}-0003`, "CON-2026-0003", "Showroom Étoile"],
    ]);
    expect(nouvelles[0]).toMatchObject({
      date_facture: emission,
      date_echeance: jj(echeance),
      quantite: 1,
      prix_unitaire: 380000,
      montant_total: 380000,
      montant_verse: 0,
      reste_a_payer: 380000,
      statut: "Facturée / En attente",
      observations: `Prestation d'entretien ${enLettres}`,
    });
    const journal = (await lireBase(session, "journal")).lignes.filter(
      (e) => e.action === "CREATION" && String(e.cible).startsWith("factures_nettoyage:"),
    );
    expect(journal).toHaveLength(3);
    await capture(session, `facturation-liste-${taille}`);

    await outils(session);
    await session.getByRole("button", { name: "Facturer le mois" }).click();
    await dialogue.waitFor();
    await expect
      .poll(async () => plat(await dialogue.textContent()))
      .toContain(`Toutes les factures de ${enLettres} existent déjà.`);
    expect(await dialogue.getByRole("button", { name: /^Créer/ }).count()).toBe(0);
  }, 120_000);
});

describe.each([
  ["bureau", BUREAU],
  ["telephone", TELEPHONE],
])("a payment from the sheet (%s)", (taille, viewport) => {
  it("part of an invoice paid by M-Pesa: the invoice and its cash-book record; more than what is left is refused", async () => {
    const session = await banc.session(viewport, {
      contrats_nettoyage: [CONTRATS[1]!],
      factures_nettoyage: [
        {
          numero_facture: "FAC-2026-0009",
          date_facture: "02/11/2026",
          code_contrat: "CON-2026-0001",
          nom_client: "Banque Centrale",
          quantite: 1,
          prix_unitaire: 380000,
          montant_total: 380000,
          montant_verse: 0,
          reste_a_payer: 380000,
          mode_paiement: "Chèque",
          statut: "Facturée / En attente",
        },
      ],
    });
    await suivreEcheances(session);
    const { texte } = await aujourdhuiPage(session);
    await ouvrirModule(session, FACTURES);
    await ouvrirFiche(session, session.getByText("FAC-2026-0009").first());
    await session.locator(".esp-fiche").getByRole("button", { name: "Encaisser" }).click();
    const dialogue = session.getByRole("dialog", { name: "Encaisser — FAC-2026-0009" });
    await dialogue.waitFor();
    const montant = dialogue.getByLabel("Montant encaissé");
    expect(plat(await montant.inputValue())).toBe("380 000");
    expect(await dialogue.getByLabel("Date encaissement").inputValue()).toBe(texte(0));
    await montant.fill("400000");
    await dialogue.getByRole("button", { name: "Encaisser" }).click();
    await expect
      .poll(async () => plat(await dialogue.getByRole("alert").textContent()))
      .toBe("Le montant dépasse le reste dû (380 000 FCFA).");
    await montant.fill("150000");
    await dialogue.getByLabel("Mode de règlement").selectOption("M-Pesa");
    await capture(session, `encaissement-${taille}`);
    await dialogue.getByRole("button", { name: "Encaisser" }).click();
    await expect
      .poll(async () => plat(await message(session).textContent()))
      .toBe("Encaissement de 150 000 FCFA enregistré sur la facture FAC-2026-0009.");
    const [facture] = (await lireBase(session, "factures_nettoyage")).lignes;
    expect(facture).toMatchObject({
      montant_verse: 150000,
      reste_a_payer: 230000,
      statut: "Acompte reçu",
      mode_paiement: "M-Pesa",
      version_enregistrement: 2,
    });
    const { lignes: caisse, journal } = await lireBase(session, "caisse_nettoyage");
    expect(caisse).toHaveLength(1);
    expect(caisse[0]).toMatchObject({
      date_operation: texte(0),
      type_operation: "Encaissement contrat client",
      libelle_operation: "Règlement facture FAC-2026-0009 — Banque Centrale",
      mode_paiement: "M-Pesa",
      montant_entree: 150000,
      statut: "Validé",
      piece_liee: "FAC-2026-0009",
    });
    const actions = journal
      .map((e) => `${e.action} ${String(e.cible).split(":")[0]}`)
      .filter((a) => a !== "INITIALISATION undefined" && !a.startsWith("CONNEXION"));
    expect(actions).toEqual(
      expect.arrayContaining(["CREATION caisse_nettoyage", "MODIFICATION factures_nettoyage"]),
    );
    expect(
      actions.filter((a) => a.includes("_nettoyage") && !a.startsWith("CREATION contrats")),
    ).toHaveLength(2);
    // The cash book lists it, with the invoice it settles on its sheet.
    await ouvrirModule(session, "Caisse, salaires équipes et trésorerie société");
    await ouvrirFiche(session, session.getByText(String(caisse[0]!.numero_piece)).first());
    const fiche = plat(await session.locator(".esp-fiche").textContent());
    expect(fiche).toContain("Pièce liée");
    expect(fiche).toContain("FAC-2026-0009");
  }, 120_000);
});

const dossierPdf = () => join(banc.hote.profil, "Documents", "KORVEL Lustrado");
const pdfs = () => (existsSync(dossierPdf()) ? readdirSync(dossierPdf()) : []);

/**
 * Clicks `bouton`, waits for the one PDF it saves, keeps a copy and its first
 * page as an image beside the screenshots, and gives its text read back.
 */
async function pdfExporte(bouton: Locator, nom: string): Promise<string> {
  const avant = new Set(pdfs());
  await bouton.click();
  await expect.poll(() => pdfs().filter((f) => !avant.has(f)).length, { timeout: 15_000 }).toBe(1);
  const pdf = join(
    dossierPdf(),
    pdfs().find((f) => !avant.has(f))!,
  );
  const ecrans = join(RACINE, "build", "screens");
  copyFileSync(pdf, join(ecrans, `${nom}.pdf`));
  execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", pdf, join(ecrans, nom)]);
  return execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(
    /\u00a0|\u202f/g,
    " ",
  );
}

const factureDue = (
  numero: string,
  client: string,
  emission: string,
  echeance: string,
  prix: number,
  verse = 0,
) => ({
  numero_facture: numero,
  date_facture: emission,
  date_echeance: echeance,
  code_contrat: "CON-2026-0001",
  nom_client: client,
  quantite: 1,
  prix_unitaire: prix,
  montant_total: prix,
  montant_verse: verse,
  reste_a_payer: prix - verse,
  mode_paiement: "Virement bancaire",
  statut: verse > 0 ? "Acompte reçu" : "Facturée / En attente",
});

describe.each([
  ["bureau", BUREAU],
  ["telephone", TELEPHONE],
])("reminders and the aged balance (%s)", (taille, viewport) => {
  it("an overdue invoice reminded by WhatsApp: the message, its state and count", async () => {
    const session = await banc.session(viewport, { contrats_nettoyage: [CONTRATS[1]!] });
    await suivreEcheances(session);
    const { texte } = await aujourdhuiPage(session);
    await semerEnregistrements(session, "factures_nettoyage", [
      factureDue("FAC-2026-0021", "Banque Centrale", texte(-50), texte(-20), 380000, 80000),
    ]);
    const commandes: string[] = [];
    await session.route("**/__hote/invoquer", async (route) => {
      const corps = route.request().postData() ?? "";
      if (corps.includes("ouvrir_url_externe")) {
        commandes.push(corps);
        await route.fulfill({
          contentType: "application/json",
          body: '{"ok":true,"resultat":null}',
        });
      } else await route.continue();
    });
    await ouvrirModule(session, FACTURES);
    await ouvrirFiche(session, session.getByText("FAC-2026-0021").first());
    await session.getByRole("button", { name: "Relancer par WhatsApp" }).click();
    await expect
      .poll(async () => plat(await message(session).textContent()))
      .toBe(
        "Relance n° 1 de la facture FAC-2026-0021 enregistrée ; WhatsApp s'ouvre avec le message.",
      );
    await expect.poll(() => commandes.length).toBe(1);
    const url = String((JSON.parse(commandes[0]!) as { args: { url: string } }).args.url);
    expect(url.startsWith("https://wa.me/")).toBe(true);
    const envoye = decodeURIComponent(url.slice(url.indexOf("?text=") + 6));
    expect(plat(envoye)).toBe(
      `Bonjour, sauf erreur de notre part, la facture FAC-2026-0021 du ${texte(-50)} d'un montant de 380 000 FCFA reste due : 300 000 FCFA à ce jour (échéance du ${texte(-20)}). Merci de bien vouloir procéder à son règlement. Mon Entreprise`,
    );
    const { lignes, journal } = await lireBase(session, "factures_nettoyage");
    expect(lignes[0]).toMatchObject({
      statut: "Relance échéance",
      nombre_relances: 1,
      date_derniere_relance: texte(0),
    });
    expect(journal.filter((e) => e.action === "RELANCE_FACTURE")).toHaveLength(1);
    await capture(session, `relance-fiche-${taille}`);
    // The same words as an A4 letter with the invoice's details.
    const lu = await pdfExporte(
      session.getByRole("button", { name: "Lettre de relance" }),
      `lettre-relance-${taille}`,
    );
    expect(lu.toLowerCase()).toContain("lettre de relance");
    expect(lu).toMatch(/Reste dû\s+300 000 FCFA/);
    expect(lu).toMatch(/Échéance\s+/);
    expect(lu.replace(/\s+/g, " ")).toContain(
      `la facture FAC-2026-0021 du ${texte(-50)} d'un montant de 380 000 FCFA reste due : 300 000 FCFA à ce jour (échéance du ${texte(-20)}).`,
    );
  }, 120_000);

  it("the aged balance on screen and as an A4 landscape PDF", async () => {
    const session = await banc.session(viewport, { contrats_nettoyage: [CONTRATS[1]!] });
    await suivreEcheances(session);
    const { texte } = await aujourdhuiPage(session);
    await semerEnregistrements(session, "factures_nettoyage", [
      factureDue("FAC-2026-0031", "Banque Centrale", texte(-20), texte(10), 100000),
      factureDue("FAC-2026-0032", " banque centrale ", texte(-60), texte(-15), 200000, 50000),
      factureDue("FAC-2026-0033", "Hôtel Ivoire", texte(-130), texte(-100), 75000),
      factureDue("FAC-2026-0034", "Hotel ivoire", texte(-80), texte(-45), 60000, 60000),
    ]);
    await ouvrirModule(session, FACTURES);
    await outils(session);
    await session.getByRole("button", { name: "Balance âgée" }).click();
    const dialogue = session.getByRole("dialog", { name: "Balance âgée" });
    await dialogue.waitFor();
    expect(await cellules(dialogue.locator("tr"))).toEqual([
      "Client | Non échu | 1–30 j | 31–60 j | 61–90 j | > 90 j | Total dû",
      "Banque Centrale | 100 000 FCFA | 150 000 FCFA | 0 FCFA | 0 FCFA | 0 FCFA | 250 000 FCFA",
      "Hôtel Ivoire | 0 FCFA | 0 FCFA | 0 FCFA | 0 FCFA | 75 000 FCFA | 75 000 FCFA",
      "Total | 100 000 FCFA | 150 000 FCFA | 0 FCFA | 0 FCFA | 75 000 FCFA | 325 000 FCFA",
    ]);
    await capture(session, `balance-${taille}`);
    const lu = await pdfExporte(
      dialogue.getByRole("button", { name: "Exporter PDF" }),
      `balance-${taille}`,
    );
    expect(lu.toLowerCase()).toContain(`balance âgée au ${texte(0)}`);
    expect(lu).toMatch(
      /Banque Centrale\s+100 000 FCFA\s+150 000 FCFA\s+0 FCFA\s+0 FCFA\s+0 FCFA\s+250 000 FCFA/,
    );
    expect(lu).toMatch(
      /Total\s+100 000 FCFA\s+150 000 FCFA\s+0 FCFA\s+0 FCFA\s+75 000 FCFA\s+325 000 FCFA/,
    );
    const ecrans = join(RACINE, "build", "screens");
    const taillePage = execFileSync("pdfinfo", [join(ecrans, `balance-${taille}.pdf`)], {
      encoding: "utf8",
    });
    expect(taillePage).toMatch(/Page size:\s+841\.\d+ x 595\.\d+/);
    // The statement of one client, from its row.
    await dialogue.getByRole("button", { name: "Banque Centrale" }).click();
    const releve = session.getByRole("dialog", { name: "Relevé client — Banque Centrale" });
    await releve.waitFor();
    await releve.getByLabel("Du", { exact: true }).fill(texte(-365));
    expect(await cellules(releve.locator("tfoot tr"))).toEqual([
      "|  | Solde dû | 300 000 FCFA | 50 000 FCFA | 250 000 FCFA",
    ]);
    await capture(session, `releve-${taille}`);
    const luReleve = await pdfExporte(
      releve.getByRole("button", { name: "Exporter PDF" }),
      `releve-${taille}`,
    );
    expect(luReleve.toLowerCase()).toContain("relevé client — banque centrale");
    expect(luReleve).toMatch(/Solde dû\s+300 000 FCFA\s+50 000 FCFA\s+250 000 FCFA/);
    // Shared like the other documents: from the A4 viewer.
    await releve.getByRole("button", { name: "Aperçu" }).click();
    const visionneuse = session.getByTestId("visualiseur-a4-interne");
    await visionneuse.waitFor();
    expect(plat(await visionneuse.textContent())).toContain("Solde dû");
    await capture(session, `releve-visionneuse-${taille}`);
  }, 120_000);
});
