// The dashboard's charts in Chromium at desktop and phone sizes, light and
// dark: records seeded over the last three months give tables behind "Voir
// les chiffres" equal to the sums worked out here from the records; axe finds
// nothing; with no records every chart says so in words.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { formatMontant } from "../../ui/modele/modele";
import { bancE2e, TAILLES } from "./banc";
import {
  deverrouiller,
  PIN_PROPRIETAIRE,
  premierDemarrage,
  verrouiller,
  violations,
} from "./outils";

const banc = bancE2e();
const RACINE = join(import.meta.dirname, "..", "..");

const deux = (n: number) => String(n).padStart(2, "0");
const MOIS_COURTS = [
  "janv.",
  "févr.",
  "mars",
  "avr.",
  "mai",
  "juin",
  "juil.",
  "août",
  "sept.",
  "oct.",
  "nov.",
  "déc.",
];

/** The current month and the two before it, from the actual clock, with a day in each. */
function troisMois() {
  const maintenant = new Date();
  return [2, 1, 0].map((recul) => {
    const d = new Date(maintenant.getFullYear(), maintenant.getMonth() - recul, 1);
    // In the current month no day is after today.
    const dernier = recul === 0 ? maintenant.getDate() : 28;
    return {
      libelle: `${MOIS_COURTS[d.getMonth()]} ${d.getFullYear()}`,
      date: (j: number) =>
        `${deux(Math.min(j, dernier))}/${deux(d.getMonth() + 1)}/${d.getFullYear()}`,
    };
  });
}

const MODES = ["Virement bancaire", "Espèces", "MTN Mobile Money"];

function donnees() {
  const mois = troisMois();
  const contrats = [
    ["CON-A", 300_000, 180_000, "Contrat actif"],
    ["CON-B", 200_000, 230_000, "Contrat actif"], // loses money
    ["CON-C", 150_000, 90_000, "Contrat actif"],
    ["CON-D", 400_000, 100_000, "Suspendu"],
  ].map(([code, prix, cout, statut]) => ({
    code_contrat: code,
    site_client: `Site ${code}`,
    type_local: "Bureaux & Siège entreprise",
    frequence_creneau: "3 passages / semaine",
    surface_m2: 200,
    cout_revient: cout,
    prix_unitaire: prix,
    marge_unitaire: Number(prix) - Number(cout),
    statut,
  }));
  const factures: Record<string, unknown>[] = [];
  const caisse: Record<string, unknown>[] = [];
  const interventions: Record<string, unknown>[] = [];
  mois.forEach((m, i) => {
    for (let k = 0; k < 3; k++) {
      const quantite = 1 + ((i + k) % 2);
      const prix = 100_000 + 25_000 * k + 10_000 * i;
      factures.push({
        numero_facture: `FAC-${i}-${k}`,
        date_facture: m.date(3 + k),
        code_contrat: "CON-A",
        nom_client: `Client ${k}`,
        quantite,
        prix_unitaire: prix,
        montant_total: quantite * prix,
        montant_verse: k === 0 ? quantite * prix : 50_000 * k,
        reste_a_payer: k === 0 ? 0 : quantite * prix - 50_000 * k,
        mode_paiement: "Virement bancaire",
        statut: "Facturée / En attente",
      });
      caisse.push({
        numero_piece: `CAI-${i}-${k}`,
        date_operation: m.date(5 + k),
        type_operation: k === 2 ? "Salaires & Primes nuit équipes" : "Encaissement contrat client",
        libelle_operation: k === 1 ? "Règlement sans facture" : "Opération",
        mode_paiement: MODES[(i + k) % MODES.length],
        montant_entree: k === 2 ? 0 : 70_000 + 15_000 * i + 5_000 * k,
        montant_sortie: k === 2 ? 40_000 + 1_000 * i : 0,
        statut: i === 1 && k === 1 ? "En attente" : "Validé",
      });
      interventions.push({
        numero_passage: `INT-${i}-${k}`,
        date_intervention: m.date(2 + k),
        code_contrat: "CON-A",
        equipe_affectee: "Équipe A",
        creneau_horaire: "Tôt matin (05h–07h30)",
        nb_agents: 3,
        duree_heures: 2,
        statut:
          k === 0 && i !== 2 ? "Reprise demandée" : k === 2 ? "Planifiée" : "Contrôlée & Conforme",
      });
    }
  });
  const stocks = [
    ["STO-1", "Sacs poubelle 100 L", 2, 6],
    ["STO-2", "Détergent sols", 30, 10],
    ["STO-3", "Papier hygiène", 5, 5],
  ].map(([code, designation, q, seuil]) => ({
    code_stock: code,
    designation,
    famille: "Sacs poubelle & Papier hygiène",
    unite: "Cartons / Rouleaux",
    quantite_stock: q,
    seuil_alerte: seuil,
    prix_unitaire: 1000,
    valeur_stock: Number(q) * 1000,
    date_maj: mois[2]!.date(1),
    statut: "Disponible",
  }));
  return { mois, contrats, factures, caisse, interventions, stocks };
}

const n = (v: unknown) => Number(v);
const mm = (date: unknown) => String(date).slice(3);

/** The rows of a chart's figures table, opened by its "Voir les chiffres" button. */
async function chiffres(carte: Locator): Promise<string[][]> {
  const bouton = carte.getByRole("button", { name: "Voir les chiffres" });
  if ((await bouton.getAttribute("aria-expanded")) !== "true") await bouton.click();
  const table = carte.locator("table");
  await table.waitFor();
  return table
    .locator("tbody tr")
    .evaluateAll((lignes) =>
      lignes.map((l) => [...l.querySelectorAll("th, td")].map((c) => (c.textContent ?? "").trim())),
    );
}

async function capturePleine(page: Page, nom: string) {
  const dossier = join(RACINE, "build", "screens");
  mkdirSync(dossier, { recursive: true });
  await page.screenshot({ path: join(dossier, `${nom}.png`), fullPage: true });
}

async function sombre(page: Page, taille: string) {
  if (taille === "téléphone") {
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page.getByRole("button", { name: "Mode sombre" }).click();
  } else {
    await page.getByRole("button", { name: "Changer de thème" }).click();
  }
}

describe.each(TAILLES)("dashboard charts at %s size", (taille, viewport) => {
  it.each(["clair", "sombre"] as const)("in the %s theme", async (theme) => {
    const d = donnees();
    const page = await banc.session(viewport, {
      contrats_nettoyage: d.contrats,
      factures_nettoyage: d.factures,
      caisse_nettoyage: d.caisse,
      interventions_nettoyage: d.interventions,
      stocks_nettoyage: d.stocks,
    });
    await page.reload();
    await page.locator("[data-ecran=accueil]").waitFor();
    if (theme === "sombre") await sombre(page, taille);
    const graphiques = page.locator("[data-graphiques]");
    await graphiques.waitFor();
    const carte = (id: string) => graphiques.locator(`[data-graphique=${id}]`);
    // Every chart is a picture with a name.
    await expect.poll(() => graphiques.locator("[role=img][aria-label]").count()).toBe(6);

    // Billed and collected: the three seeded months, summed here from the records.
    const lignes = await chiffres(carte("factureEncaisse"));
    expect(lignes).toHaveLength(12);
    for (const m of d.mois) {
      const cle = mm(m.date(1));
      const facture = d.factures
        .filter((f) => mm(f.date_facture) === cle)
        .reduce((s, f) => s + n(f.quantite) * n(f.prix_unitaire), 0);
      const encaisse = d.caisse
        .filter(
          (c) => mm(c.date_operation) === cle && c.type_operation === "Encaissement contrat client",
        )
        .reduce((s, c) => s + n(c.montant_entree), 0);
      expect(facture).toBeGreaterThan(0);
      expect(lignes.find((l) => l[0] === m.libelle)).toEqual([
        m.libelle,
        formatMontant(facture),
        formatMontant(encaisse),
      ]);
    }

    // Treasury: validated entries less exits, per mode.
    const tresorerie = await chiffres(carte("tresorerie"));
    for (const mode of MODES) {
      const valides = d.caisse.filter((c) => c.mode_paiement === mode && c.statut === "Validé");
      const solde = valides.reduce((s, c) => s + n(c.montant_entree) - n(c.montant_sortie), 0);
      expect(tresorerie.find((l) => l[0] === mode)?.[3]).toBe(formatMontant(solde));
    }

    // What is owed, all bands together.
    const impayes = await chiffres(carte("impayes"));
    const reste = d.factures.reduce(
      (s, f) => s + Math.max(0, n(f.quantite) * n(f.prix_unitaire) - n(f.montant_verse)),
      0,
    );
    expect(impayes.at(-1)).toEqual(["Total", "6", formatMontant(reste)]);

    // Margins: the three active contracts, the one losing money drawn in the danger colour.
    expect(await chiffres(carte("marges"))).toEqual([
      ["CON-A", "Site CON-A", formatMontant(120_000)],
      ["CON-C", "Site CON-C", formatMontant(60_000)],
      ["CON-B", "Site CON-B", formatMontant(-30_000)],
    ]);
    await expect.poll(() => carte("marges").locator("rect.serie-danger").count()).toBe(1);

    // Conformity of the current month: two controlled, both conforming.
    const conformite = await chiffres(carte("conformite"));
    expect(conformite.find((l) => l[0] === d.mois[2]!.libelle)).toEqual([
      d.mois[2]!.libelle,
      "2",
      "2",
      "100\u00a0%",
    ]);
    expect(conformite.find((l) => l[0] === d.mois[0]!.libelle)?.slice(1)).toEqual([
      "2",
      "1",
      "50\u00a0%",
    ]);

    // Stock: two items at or under their threshold, the shortest first.
    expect((await chiffres(carte("stock"))).map((l) => l[0])).toEqual(["STO-1", "STO-3"]);
    await expect.poll(() => carte("stock").locator("[data-sous-seuil]").textContent()).toBe("2");

    await page.evaluate(() =>
      Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
    );
    expect(await violations(page)).toEqual([]);
    await capturePleine(page, `tableau-${taille}-${theme}`);
  });
});

describe("Rapport du mois", () => {
  it("saves an A4 PDF of the current month whose text holds the month's figures", async () => {
    const d = donnees();
    const page = await banc.session(TAILLES[0][1], {
      contrats_nettoyage: d.contrats,
      factures_nettoyage: d.factures,
      caisse_nettoyage: d.caisse,
    });
    await page.reload();
    const rapport = page.locator("[data-rapport-mois]");
    await rapport.waitFor();
    const courant = d.mois[2]!;
    await expect
      .poll(() => rapport.getByLabel("Mois du rapport").inputValue())
      .toBe(courant.date(1).slice(6) + "-" + courant.date(1).slice(3, 5));
    await rapport.getByRole("button", { name: "Rapport du mois (PDF)" }).click();
    const mois = `${courant.date(1).slice(6)}-${courant.date(1).slice(3, 5)}`;
    const chemin = join(
      banc.hote.profil,
      "Documents",
      "KORVEL Lustrado",
      `Rapport_du_mois_${mois}.pdf`,
    );
    await expect.poll(() => existsSync(chemin), { timeout: 20_000 }).toBe(true);
    await expect.poll(() => rapport.getByRole("status").textContent()).toContain(chemin);
    const texte = execFileSync("pdftotext", ["-layout", chemin, "-"], { encoding: "utf8" });
    const sp = (t: string) => t.replace(/[\u00a0\u202f]/g, " ");
    const cle = mm(courant.date(1));
    const duMois = d.factures.filter((f) => mm(f.date_facture) === cle);
    const facture = duMois.reduce((s, f) => s + n(f.quantite) * n(f.prix_unitaire), 0);
    const encaisse = d.caisse
      .filter(
        (c) => mm(c.date_operation) === cle && c.type_operation === "Encaissement contrat client",
      )
      .reduce((s, c) => s + n(c.montant_entree), 0);
    expect(sp(texte)).toContain(`RAPPORT DU MOIS — ${courant.libelle.toUpperCase()}`);
    expect(sp(texte)).toMatch(new RegExp(`Total\\s+${sp(formatMontant(facture))}`));
    expect(sp(texte)).toContain(`Encaissé dans le mois : ${sp(formatMontant(encaisse))}`);
    for (const f of duMois) expect(texte).toContain(String(f.numero_facture));
    const dossier = join(RACINE, "build", "screens");
    mkdirSync(dossier, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", chemin, join(dossier, "rapport-du-mois")]);
  });
});

describe("dashboard charts without data", () => {
  it("say so in words and draw no axes; the charts load with the dashboard, not before", async () => {
    const page = await banc.profil({ width: 1280, height: 800 });
    const charges = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .map((e) => e.name)
          .filter((n) => /Graphiques-/.test(n)),
      );
    await page.getByLabel("Code PIN personnel (6 chiffres) *").waitFor();
    expect(await charges()).toEqual([]);
    await premierDemarrage(page);
    // The unlock screen of a fresh load does not fetch them either.
    await verrouiller(page);
    await page.reload();
    await page.getByRole("button", { name: "Déverrouiller l'application" }).waitFor();
    expect(await charges()).toEqual([]);
    await deverrouiller(page, PIN_PROPRIETAIRE);
    const graphiques = page.locator("[data-graphiques]");
    await graphiques.waitFor();
    await expect.poll(() => graphiques.locator("[data-vide]").count()).toBe(6);
    expect(await graphiques.locator("svg, [role=img]").count()).toBe(0);
    await expect
      .poll(() => graphiques.locator("[data-graphique=impayes] [data-vide]").textContent())
      .toBe("Aucune facture ne reste à payer.");
    expect(await violations(page)).toEqual([]);
    expect((await charges()).length).toBeGreaterThan(0);
  });
});
