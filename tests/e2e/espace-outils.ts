// Helpers of the workspace end-to-end tests: records written straight into the
// page's database, opening a module from the shell, reading the audit journal.
import type { Locator, Page } from "playwright-core";

export interface LigneSemee {
  [cle: string]: unknown;
}

/** Writes records with their system fields into a module table of the page's database. */
export async function semerEnregistrements(page: Page, table: string, lignes: LigneSemee[]) {
  await page.evaluate(
    async ({ table, lignes }) => {
      const base = await new Promise<IDBDatabase>((ok, ko) => {
        const r = indexedDB.open("korvel_com_korvel_lustrado");
        r.onsuccess = () => ok(r.result);
        r.onerror = () => ko(r.error);
      });
      await new Promise<void>((ok, ko) => {
        const tx = base.transaction(table, "readwrite");
        const maintenant = Date.now();
        lignes.forEach((l, i) => {
          const quand = new Date(maintenant - i * 1000).toISOString();
          tx.objectStore(table).put({
            id: crypto.randomUUID(),
            op_uuid: crypto.randomUUID(),
            version_enregistrement: 1,
            cree_le: quand,
            modifie_le: quand,
            est_exemple: false,
            est_formation: false,
            ...l,
          });
        });
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      base.close();
    },
    { table, lignes },
  );
}

/** Every row of one table of the page's own database, read inside the page. */
export async function lireTablePage<T = Record<string, unknown>>(
  page: Page,
  table: string,
): Promise<T[]> {
  return (await page.evaluate(async (table) => {
    const base = await new Promise<IDBDatabase>((ok, ko) => {
      const r = indexedDB.open("korvel_com_korvel_lustrado");
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    try {
      return await new Promise<unknown[]>((ok, ko) => {
        const r = base.transaction(table).objectStore(table).getAll();
        r.onsuccess = () => ok(r.result);
        r.onerror = () => ko(r.error);
      });
    } finally {
      base.close();
    }
  }, table)) as T[];
}

/** A table's rows and the journal, read inside the page. */
export async function lireBase(page: Page, table: string) {
  return {
    lignes: await lireTablePage(page, table),
    journal: await lireTablePage(page, "journal"),
  };
}

/** Opens a module by its full name from the desktop side bar or the phone drawer. */
export async function ouvrirModule(page: Page, nom: string) {
  await choisirModule(page, nom);
  await page.locator(".esp-espace[data-vue=liste]").waitFor();
}

/**
 * Opens a record's sheet from the list: the "Ouvrir" button on a desktop, the
 * row itself on a phone. The rows come after the list's frame, once the local
 * data is read, so the row is waited for before the choice between the two.
 */
export async function ouvrirFiche(page: Page, ligne: Locator) {
  await ligne.waitFor({ state: "attached" });
  const bouton = page.getByRole("button", { name: "Ouvrir", exact: true }).first();
  if (await bouton.isVisible()) await bouton.click();
  else await ligne.click();
  await page.locator(".esp-espace[data-vue=fiche]").waitFor();
}

/** Chooses a module in the side bar or the menu, without waiting for it to open. */
export async function choisirModule(page: Page, nom: string) {
  await page.locator("[data-ecran]").waitFor();
  const laterale = page
    .getByRole("navigation", { name: "Navigation principale" })
    .getByRole("button")
    .filter({ hasText: nom });
  if ((await laterale.count()) > 0 && (await laterale.first().isVisible())) {
    await laterale.first().click();
  } else {
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button")
      .filter({ hasText: nom })
      .first()
      .click();
  }
}

/** A screen from the desktop header or side bar, or from the phone's main menu. */
export async function ouvrirEcran(page: Page, nom: string) {
  const direct = page.getByRole("button", { name: nom, exact: true }).first();
  if (await direct.isVisible()) await direct.click();
  else {
    await page.getByRole("button", { name: "Menu principal" }).click();
    await page
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: nom, exact: true })
      .click();
  }
}

/** A field of the record form or of the quick-creation dialog, by its key. */
export const champ = (page: Page, cle: string, prefixe = "formulaire") =>
  page.locator(`#${prefixe}-${cle}`);
