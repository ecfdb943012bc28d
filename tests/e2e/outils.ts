// Helpers of the end-to-end tests of accounts and the shell: first start,
// unlock, seeding collaborator accounts straight into the page's database,
// accessibility checks and screenshots.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { RACINE } from "../support/hote";

export const PIN_PROPRIETAIRE = "246810";

export async function premierDemarrage(
  page: Page,
  options: { identifiant?: string; structure?: string; pin?: string } = {},
) {
  await page.getByRole("heading", { name: "KORVEL Lustrado" }).waitFor();
  if (options.identifiant !== undefined) {
    await page.getByLabel("Identifiant du Propriétaire *").fill(options.identifiant);
  }
  await page.getByLabel("Code PIN personnel (6 chiffres) *").fill(options.pin ?? PIN_PROPRIETAIRE);
  if (options.structure) {
    await page.getByRole("button", { name: "Configurer ma structure" }).click();
    await page.getByLabel("Nom de votre structure").fill(options.structure);
  }
  await page.getByRole("button", { name: "Créer le compte et démarrer" }).click();
  await page.locator("[data-ecran=accueil]").waitFor();
}

/** Opens the team screen from the desktop side bar. */
export async function allerEquipe(page: Page) {
  await page
    .getByRole("navigation", { name: "Navigation principale" })
    .getByRole("button", { name: "Équipe", exact: true })
    .click();
  await page.getByRole("heading", { name: "Partage Wi-Fi local multi-appareils" }).waitFor();
}

export async function deverrouiller(page: Page, pin: string, compte?: string) {
  if (compte) {
    // Locking shows the unlock screen at once and reads the accounts again
    // behind it: with several accounts the text field turns into a list, so
    // wait for the list that offers this account before choosing.
    const liste = page.locator("select").filter({ has: page.locator(`option[value="${compte}"]`) });
    const offert = await liste.waitFor({ state: "attached", timeout: 5000 }).then(
      () => true,
      () => false,
    );
    if (offert) {
      await liste.selectOption({ value: compte });
    } else {
      await page.getByLabel("Compte *").fill(compte);
    }
  }
  await page.getByLabel("Code PIN (6 chiffres) *").fill(pin);
  await page.getByRole("button", { name: "Déverrouiller l'application" }).click();
}

export async function verrouiller(page: Page) {
  await page.getByRole("button", { name: "Verrouiller la session" }).first().click();
  await page.getByRole("button", { name: "Déverrouiller l'application" }).waitFor();
}

export interface CompteSeme {
  identifiant: string;
  nom_complet: string;
  role: string;
  pin: string;
}

/** Writes collaborator accounts into the page's own database, hashed as the application does. */
export async function semerComptes(page: Page, comptes: CompteSeme[]) {
  await page.evaluate(async (liste) => {
    const hex = (o: Uint8Array) => Array.from(o, (b) => b.toString(16).padStart(2, "0")).join("");
    const lignes: Record<string, unknown>[] = [];
    for (const c of liste) {
      const sel = crypto.getRandomValues(new Uint8Array(16));
      const cle = await crypto.subtle.importKey(
        "raw",
        new TextEncoder().encode(c.pin),
        "PBKDF2",
        false,
        ["deriveBits"],
      );
      const bits = await crypto.subtle.deriveBits(
        { name: "PBKDF2", hash: "SHA-256", salt: sel, iterations: 600_000 },
        cle,
        256,
      );
      lignes.push({
        id: crypto.randomUUID(),
        identifiant: c.identifiant,
        nom_affiche: c.identifiant,
        nom_complet: c.nom_complet,
        role: c.role,
        sel_hex: hex(sel),
        pin_hash_hex: hex(new Uint8Array(bits)),
        actif: true,
        premier_acces: false,
        cree_le: new Date().toISOString(),
      });
    }
    const base = await new Promise<IDBDatabase>((ok, ko) => {
      const r = indexedDB.open("korvel_com_korvel_lustrado");
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    await new Promise<void>((ok, ko) => {
      const tx = base.transaction("comptes", "readwrite");
      for (const l of lignes) tx.objectStore("comptes").put(l);
      tx.oncomplete = () => ok();
      tx.onerror = () => ko(tx.error);
    });
    base.close();
  }, comptes);
}

/** Serious and critical accessibility violations of the page as it stands. */
export async function violationsGraves(page: Page): Promise<string[]> {
  return violations(page, ["serious", "critical"]);
}

/** Accessibility violations of the page as it stands, of the given impacts (all by default). */
export async function violations(
  page: Page,
  impacts: readonly string[] = ["minor", "moderate", "serious", "critical"],
): Promise<string[]> {
  await page.addScriptTag({ path: join(RACINE, "node_modules/axe-core/axe.min.js") });
  const resultats = await page.evaluate(async (impacts) => {
    const axe = (
      window as unknown as {
        axe: {
          run(): Promise<{
            violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
          }>;
        };
      }
    ).axe;
    const r = await axe.run();
    return r.violations
      .filter((v) => impacts.includes(v.impact))
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, impacts);
  return resultats;
}

export async function capture(page: Page, nom: string) {
  const dossier = join(RACINE, "build", "screens");
  mkdirSync(dossier, { recursive: true });
  await page.screenshot({ path: join(dossier, `${nom}.png`), fullPage: false });
}

/** The device theme used before any session opens. */
export async function themeAppareil(page: Page, theme: "clair" | "sombre") {
  await page.evaluate((t) => localStorage.setItem("korvel-theme", t), theme);
  await page.reload();
}
