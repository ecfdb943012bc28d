// The settings screen through the real host in browser mode: the identity
// reaches the PDF header, a logo is imported from a real image (a text file is
// refused), the examples are loaded from the dashboard, one is edited and the
// others erased, a module list goes out to CSV and back in, and a backup made
// here is restored into a fresh profile.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { dechiffrerAvecNode } from "../../ui/sync/essaiSauvegarde";
import { BUREAU, TELEPHONE } from "../support/hote";
import { bancE2e } from "./banc";
import { lireBase, ouvrirModule } from "./espace-outils";
import { capture, premierDemarrage } from "./outils";

// Downloads are refused: every file this screen makes goes through the host.
const banc = bancE2e({ telechargements: false });
let page: Page;

const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const PHRASE = "sel de mer 2026";
const dossier = () => join(banc.hote.profil, "Documents", "KORVEL Lustrado");
const fichiers = () => (existsSync(dossier()) ? readdirSync(dossier()) : []);
const barre = (p: Page) => p.locator(".barre-message-parametres span");
const messageEspace = (p: Page) => p.locator(".esp-message span");

async function ouvrirParametres(p: Page) {
  await p.getByRole("button", { name: "Paramètres" }).first().click();
  await p.getByRole("heading", { name: "Identité de votre entreprise et documents A4" }).waitFor();
}

/** A PNG of the given size drawn by the page's own canvas. */
async function imagePng(p: Page, largeur: number, hauteur: number): Promise<Buffer> {
  const b64 = await p.evaluate(
    ([l, h]) => {
      const toile = document.createElement("canvas");
      toile.width = l!;
      toile.height = h!;
      const ctx = toile.getContext("2d")!;
      ctx.fillStyle = "#1e3a8a";
      ctx.fillRect(0, 0, l!, h!);
      ctx.fillStyle = "#fbbf24";
      ctx.fillRect(l! / 4, h! / 4, l! / 2, h! / 2);
      return toile.toDataURL("image/png").split(",")[1]!;
    },
    [largeur, hauteur],
  );
  return Buffer.from(b64, "base64");
}

async function identiteStockee(p: Page): Promise<Record<string, unknown>> {
  return p.evaluate(async () => {
    const base = await new Promise<IDBDatabase>((ok, ko) => {
      const r = indexedDB.open("korvel_com_korvel_lustrado");
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    const v = await new Promise<{ valeur: Record<string, unknown> }>((ok, ko) => {
      const r = base.transaction("parametres").objectStore("parametres").get("structure");
      r.onsuccess = () => ok(r.result as { valeur: Record<string, unknown> });
      r.onerror = () => ko(r.error);
    });
    base.close();
    return v.valeur;
  });
}

const TABLES = [
  "contrats_nettoyage",
  "interventions_nettoyage",
  "stocks_nettoyage",
  "factures_nettoyage",
  "caisse_nettoyage",
];
async function totalFiches(p: Page): Promise<number> {
  let n = 0;
  for (const t of TABLES) n += (await lireBase(p, t)).lignes.length;
  return n;
}

beforeAll(async () => {
  page = await banc.session(BUREAU);
}, 120_000);

describe("settings, examples, CSV and backup", () => {
  it("loads the examples from the dashboard: 15 records and one entry", async () => {
    await page.getByRole("button", { name: "Charger des exemples (5 modules)" }).click();
    await expect.poll(() => page.locator("[data-total]").textContent()).toBe("15");
    await page.getByRole("button", { name: "Charger des exemples (5 modules)" }).waitFor({
      state: "detached",
    });
    const base = await lireBase(page, "contrats_nettoyage");
    expect(base.lignes.map((l) => l.id).sort()).toEqual([
      "ex-module1-1",
      "ex-module1-2",
      "ex-module1-3",
    ]);
    const entrees = base.journal.filter((e) => e.action === "GENERATION_EXEMPLES");
    expect(entrees.map((e) => e.details)).toEqual(["nb=15"]);
  });

  it("saves the identity and shows it on a PDF header", async () => {
    await ouvrirParametres(page);
    await capture(page, "parametres-bureau");
    await page.getByLabel("Entreprise *").fill("Éclat Pro Nettoyage");
    await page.getByLabel("Pays & devise").selectOption("CM");
    expect(await page.getByLabel("Mentions en-tête A4").inputValue()).toBe(
      "Cameroun\nDevise : FCFA (XAF)",
    );
    await page.getByLabel("Ville signature").fill("Douala");
    await page.getByRole("button", { name: "Enregistrer l'identité" }).click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Identité et préférences documentaires enregistrées.");
    expect(await identiteStockee(page)).toMatchObject({
      nomOrganisme: "Éclat Pro Nettoyage",
      paysCode: "CM",
      villeSignature: "Douala",
    });
    await page.getByRole("button", { name: "Fermer" }).click();
    expect(await barre(page).count()).toBe(0);

    await ouvrirModule(page, CONTRATS);
    const avant = new Set(fichiers());
    await page.getByRole("button", { name: "Fiche vierge" }).click();
    await expect
      .poll(() => fichiers().filter((f) => !avant.has(f)).length, { timeout: 15_000 })
      .toBe(1);
    const pdf = fichiers().find((f) => !avant.has(f) && f.endsWith(".pdf"))!;
    const texte = execFileSync("pdftotext", ["-layout", join(dossier(), pdf), "-"], {
      encoding: "utf8",
    });
    expect(texte).toContain("Éclat Pro Nettoyage");
    expect(texte).toContain("Cameroun");
  });

  it("imports a logo re-encoded within 1,024 px and refuses a text file", async () => {
    await ouvrirParametres(page);
    // An unsaved edit of the identity travels with the logo's save.
    await page.getByLabel("Signataire").fill("Awa Mbarga");
    const logo = page.locator("[data-visuel=logo] input[type=file]");
    await logo.setInputFiles({
      name: "logo.png",
      mimeType: "image/png",
      buffer: await imagePng(page, 2400, 1200),
    });
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Visuel importé et activé pour vos documents A4.");
    expect(await page.getByLabel("Afficher mon logo sur les PDF").isChecked()).toBe(true);
    const stockee = await identiteStockee(page);
    expect(stockee).toMatchObject({ afficherLogo: true, signataireNom: "Awa Mbarga" });
    const taille = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, String(stockee.logoDataUrl));
    expect(taille).toEqual([1024, 512]);
    expect(String(stockee.logoDataUrl).startsWith("data:image/png;base64,")).toBe(true);
    await page.locator("[data-visuel=logo] img").waitFor();

    await page.getByRole("button", { name: "Fermer" }).click();
    const signature = page.locator("[data-visuel=signature] input[type=file]");
    await signature.setInputFiles({
      name: "signature.png",
      mimeType: "image/png",
      buffer: Buffer.from("ceci n'est pas une image\n"),
    });
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Impossible de charger ce fichier image.");
    const apres = await identiteStockee(page);
    expect(apres.signatureDataUrl).toBeUndefined();
    expect(apres.apposerSignature).toBe(false);

    await page.getByRole("button", { name: "Retour au manuscrit" }).click();
    await expect.poll(() => barre(page).textContent()).toContain("Retour au manuscrit activé");
    expect(await identiteStockee(page)).toMatchObject({ afficherLogo: true });
  });

  it("keeps what is typed while two images decode, and saves both images", async () => {
    await ouvrirParametres(page);
    // Each decode waits until the test lets it go, so the user's actions
    // happen while it runs.
    await page.evaluate(() => {
      const w = window as unknown as { __decodages: (() => void)[] };
      const original = window.createImageBitmap.bind(window);
      w.__decodages = [];
      window.createImageBitmap = ((...a: Parameters<typeof createImageBitmap>) =>
        new Promise<ImageBitmap>((ok, ko) =>
          w.__decodages.push(() => void original(...a).then(ok, ko)),
        )) as typeof createImageBitmap;
    });
    const enAttente = () =>
      page.evaluate(() => (window as unknown as { __decodages: unknown[] }).__decodages.length);
    const liberer = (i: number) =>
      page.evaluate(
        (k) => (window as unknown as { __decodages: (() => void)[] }).__decodages[k]!(),
        i,
      );

    await page.locator("[data-visuel=signature] input[type=file]").setInputFiles({
      name: "signature.png",
      mimeType: "image/png",
      buffer: await imagePng(page, 600, 200),
    });
    await expect.poll(enAttente).toBe(1);
    await page.getByLabel("Ville signature").fill("Pointe-Noire");
    await page.locator("[data-visuel=cachet] input[type=file]").setInputFiles({
      name: "cachet.png",
      mimeType: "image/png",
      buffer: await imagePng(page, 300, 300),
    });
    await expect.poll(enAttente).toBe(2);
    // The second image decodes first.
    await liberer(1);
    await liberer(0);
    await expect
      .poll(async () => {
        const i = await identiteStockee(page);
        return [Boolean(i.signatureDataUrl), Boolean(i.cachetDataUrl)];
      })
      .toEqual([true, true]);
    await page.locator("[data-visuel=signature] img").waitFor();
    await page.locator("[data-visuel=cachet] img").waitFor();
    expect(await identiteStockee(page)).toMatchObject({
      apposerSignature: true,
      apposerCachet: true,
      villeSignature: "Pointe-Noire",
    });
    expect(await page.getByLabel("Ville signature").inputValue()).toBe("Pointe-Noire");
    await page.locator("#param-visuels").scrollIntoViewIfNeeded();
    await capture(page, "parametres-visuels-deux-images");
    await page.evaluate(() => {
      const w = window as unknown as { __decodages: (() => void)[] };
      w.__decodages.length = 0;
    });
  });

  it("edits one example, then erases the others from the settings", async () => {
    await ouvrirModule(page, CONTRATS);
    await page
      .locator(".esp-table tbody tr")
      .filter({ hasText: "CTR-LUS-002" })
      .getByRole("button", { name: "Modifier" })
      .click();
    await page.getByRole("button", { name: "Mettre à jour" }).click();
    await expect.poll(() => messageEspace(page).textContent()).toBe("Modifications enregistrées.");

    await ouvrirParametres(page);
    await page.getByRole("button", { name: "Effacer les exemples" }).click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe("14 exemples supprimés (vos fiches réelles sont préservées).");
    const base = await lireBase(page, "contrats_nettoyage");
    expect(base.lignes.map((l) => l.id)).toEqual(["ex-module1-2"]);
    expect(base.lignes[0]).toMatchObject({ est_exemple: false, version_enregistrement: 2 });

    await page.getByRole("button", { name: "Générer des exemples" }).click();
    await expect.poll(() => barre(page).textContent()).toBe("14 exemples créés.");
  });

  it("exports a module list to CSV and imports it back", async () => {
    await ouvrirModule(page, CONTRATS);
    const avant = new Set(fichiers());
    await page.getByRole("button", { name: "CSV", exact: true }).click();
    await expect
      .poll(() => messageEspace(page).textContent())
      .toMatch(
        /^3 ligne\(s\) CSV exportée\(s\)\. Fichier enregistré dans : .*module1-\d\d-\d\d-\d{4}\.csv$/,
      );
    const nom = fichiers().find((f) => !avant.has(f) && f.endsWith(".csv"))!;
    const octets = readFileSync(join(dossier(), nom));
    expect([...octets.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(octets.toString("utf8")).toContain("\r\n");

    await page
      .locator("input[type=file][accept='.csv,text/csv']")
      .setInputFiles(join(dossier(), nom));
    await expect
      .poll(() => messageEspace(page).textContent())
      .toBe("3 ligne(s) importée(s) depuis le fichier CSV.");
    const lignes = (await lireBase(page, "contrats_nettoyage")).lignes;
    expect(lignes).toHaveLength(6);
    const codes = lignes.map((l) => l.code_contrat).sort();
    expect(codes).toEqual([
      "CTR-LUS-001",
      "CTR-LUS-001",
      "CTR-LUS-002",
      "CTR-LUS-002",
      "CTR-LUS-003",
      "CTR-LUS-003",
    ]);
  });

  it("exports an encrypted backup and restores it into a fresh profile", async () => {
    await ouvrirParametres(page);
    const modale = page.getByRole("dialog", { name: "Sauvegarde chiffrée AES-256-GCM" });
    // Escape and "Annuler" close the modal and nothing is written.
    const auDebut = fichiers().length;
    await page.getByRole("button", { name: "Exporter sauvegarde AES-256-GCM" }).click();
    await modale.getByLabel("Phrase secrète *").fill(PHRASE);
    await page.keyboard.press("Escape");
    await modale.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Exporter sauvegarde AES-256-GCM" }).click();
    expect(await modale.getByLabel("Phrase secrète *").inputValue()).toBe("");
    await modale.getByRole("button", { name: "Annuler" }).click();
    await modale.waitFor({ state: "detached" });
    expect(fichiers()).toHaveLength(auDebut);
    await page.getByRole("button", { name: "Exporter sauvegarde AES-256-GCM" }).click();
    await modale.getByRole("heading", { name: "Exporter une sauvegarde chiffrée" }).waitFor();
    await modale.getByLabel("Phrase secrète *").fill("12345");
    await modale.getByRole("button", { name: "Chiffrer et enregistrer" }).click();
    await modale.getByText("La phrase secrète doit contenir au moins 6 caractères.").waitFor();
    await modale.getByLabel("Phrase secrète *").fill(PHRASE);
    expect(await modale.getByRole("alert").textContent()).toBe("");
    const avant = new Set(fichiers());
    // The encryption and the file text are the backup's worker's.
    const travailleurs: string[] = [];
    page.on("worker", (w) => travailleurs.push(w.url()));
    await modale.getByRole("button", { name: "Chiffrer et enregistrer" }).click();
    // While the key is derived the modal says so and its buttons are inactive.
    await modale.getByRole("status").waitFor();
    expect(await modale.getByRole("button", { name: "Chiffrer et enregistrer" }).isDisabled()).toBe(
      true,
    );
    await capture(page, "parametres-sauvegarde-en-cours");
    await modale.waitFor({ state: "detached", timeout: 30_000 });
    await expect
      .poll(() => barre(page).textContent())
      .toMatch(
        /^Sauvegarde chiffrée AES-256-GCM créée\. Fichier enregistré dans : .*lus-sauvegarde-\d+\.korvel\.json$/,
      );
    expect(travailleurs.some((u) => /\/assets\/travailleurSauvegarde-[\w-]+\.js$/.test(u))).toBe(
      true,
    );
    const nom = fichiers().find((f) => !avant.has(f))!;
    const chemin = join(dossier(), nom);
    // Sent in pieces: no temporary file is left beside it.
    expect(fichiers().filter((f) => f.includes(".partiel-"))).toEqual([]);
    expect(Object.keys(JSON.parse(readFileSync(chemin, "utf8")))).toEqual([
      "version",
      "algorithme",
      "kdf",
      "iterations",
      "sel",
      "iv",
      "donnees",
    ]);
    const totalSource = await totalFiches(page);
    // The file the host wrote is read back by Node's own crypto (OpenSSL).
    const clair = JSON.parse(
      dechiffrerAvecNode(JSON.parse(readFileSync(chemin, "utf8")), PHRASE),
    ) as Record<string, unknown[]>;
    expect(TABLES.reduce((n, t) => n + clair[t]!.length, 0)).toBe(totalSource);

    // A fresh profile: another browser context has its own database.
    const p2 = await banc.profil(TELEPHONE);
    await premierDemarrage(p2, { structure: "Profil neuf" });
    await p2.getByRole("button", { name: "Menu principal" }).click();
    await p2
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: "Paramètres" })
      .click();
    await p2.getByRole("navigation", { name: "Rubriques des paramètres" }).waitFor();
    await capture(p2, "parametres-telephone");
    // Display preferences of a phone: "dp", 40/2 by default, a move applies and stores at once.
    await p2
      .getByRole("navigation", { name: "Rubriques des paramètres" })
      .getByRole("button", { name: "Affichage" })
      .click();
    const hauteur = p2.getByLabel("Hauteur (40 dp)");
    await hauteur.focus();
    await p2.keyboard.press("ArrowRight");
    await p2.getByLabel("Hauteur (41 dp)").waitFor();
    expect(
      await p2.evaluate(() =>
        document.documentElement.style.getPropertyValue("--korvel-field-height"),
      ),
    ).toBe("41px");
    const stockees = await p2.evaluate(() =>
      Object.keys(localStorage).filter((k) => k.startsWith("korvel-form-affichage-android")),
    );
    expect(stockees).toHaveLength(2);
    await capture(p2, "parametres-telephone-affichage");
    await p2.locator("input[type=file][accept='application/json,.json']").setInputFiles(chemin);
    const m2 = p2.getByRole("dialog", { name: "Sauvegarde chiffrée AES-256-GCM" });
    await m2.getByRole("heading", { name: "Restaurer une sauvegarde chiffrée" }).waitFor();
    await m2.getByLabel("Phrase secrète *").fill("mauvaise phrase");
    await m2.getByRole("button", { name: "Déchiffrer et restaurer" }).click();
    await expect
      .poll(() => m2.getByRole("alert").textContent(), { timeout: 30_000 })
      .toBe("Phrase secrète incorrecte ou fichier de sauvegarde invalide.");
    expect(await m2.getByLabel("Phrase secrète *").inputValue()).toBe("mauvaise phrase");
    expect((await lireBase(p2, "contrats_nettoyage")).lignes).toHaveLength(0);
    await m2.getByRole("button", { name: "Annuler" }).click();
    await m2.waitFor({ state: "detached" });

    // A file asking for a thousand million iterations is refused at once; one
    // at the ceiling derives for seconds, and "Annuler" stops it: nothing written.
    const copie = (iterations: number) => {
      const f = JSON.parse(readFileSync(chemin, "utf8")) as Record<string, unknown>;
      const cible = join(banc.hote.profil, `copie-${iterations}.korvel.json`);
      writeFileSync(cible, JSON.stringify({ ...f, iterations }, null, 2));
      return cible;
    };
    const choisirEtLancer = async (fichier: string) => {
      await p2.locator("input[type=file][accept='application/json,.json']").setInputFiles(fichier);
      await m2.getByLabel("Phrase secrète *").fill(PHRASE);
      await m2.getByRole("button", { name: "Déchiffrer et restaurer" }).click();
    };
    await choisirEtLancer(copie(1_000_000_000));
    await expect
      .poll(() => m2.getByRole("alert").textContent(), { timeout: 10_000 })
      .toBe("Phrase secrète incorrecte ou fichier de sauvegarde invalide.");
    await m2.getByRole("button", { name: "Annuler" }).click();
    await m2.waitFor({ state: "detached" });
    await choisirEtLancer(copie(10_000_000));
    await m2.getByRole("status").waitFor();
    expect(await m2.getByRole("button", { name: "Annuler" }).isDisabled()).toBe(false);
    await m2.getByRole("button", { name: "Annuler" }).click();
    await m2.waitFor({ state: "detached", timeout: 2_000 });
    await expect
      .poll(() => barre(p2).textContent())
      .toBe("Restauration annulée : aucune donnée n'a été modifiée.");
    expect((await lireBase(p2, "contrats_nettoyage")).lignes).toHaveLength(0);

    await p2.locator("input[type=file][accept='application/json,.json']").setInputFiles(chemin);
    const travailleursRestauration: string[] = [];
    p2.on("worker", (w) => travailleursRestauration.push(w.url()));
    await m2.getByLabel("Phrase secrète *").fill(PHRASE);
    await m2.getByRole("button", { name: "Déchiffrer et restaurer" }).click();
    await m2.waitFor({ state: "detached", timeout: 30_000 });
    await expect
      .poll(() => barre(p2).textContent())
      .toBe(`Sauvegarde restaurée : 5 module(s), ${totalSource} fiche(s).`);
    expect(travailleursRestauration.some((u) => u.includes("/assets/travailleurSauvegarde-"))).toBe(
      true,
    );
    const restaure = await lireBase(p2, "contrats_nettoyage");
    expect(restaure.lignes).toEqual(
      expect.arrayContaining((await lireBase(page, "contrats_nettoyage")).lignes),
    );
    expect(restaure.journal.filter((e) => e.action === "RESTAURATION_SAUVEGARDE")).toHaveLength(1);
    expect(await identiteStockee(p2)).toMatchObject({ nomOrganisme: "Éclat Pro Nettoyage" });
    await p2.context().close();
  }, 120_000);
});
