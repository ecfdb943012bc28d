// The bench of the team tests that meet a phone and the real principal within
// one pull cycle: Chromium started once for the file, a fresh host per test, the
// owner signed in with one collaborator (tel0, PIN 111111) and the sharing
// started from the team screen; the phone is the secondary client in Node.
import { expect } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { BUREAU, type HoteLance } from "../support/hote";
import { allerEquipe, premierDemarrage, semerComptes } from "./outils";
import { bancE2e, lireTablePage } from "./banc";
import { clientNode, connexionPin } from "./telephone";

export const PIN_TEL0 = "111111";

export interface PrincipalPartageant {
  contexte: BrowserContext;
  page: Page;
  /** tel0's salt. */
  sel: string;
}

export function bancPartage() {
  const banc = bancE2e();
  let servi = false;
  return {
    /** The host of the test: replaced by `redemarrer`. */
    get hote(): HoteLance {
      return banc.hote;
    },
    redemarrer: banc.redemarrer,
    /** `avant` runs in the owner's page before the sharing starts (records to publish). */
    async ouvrir(structure: string, avant?: (page: Page) => Promise<void>) {
      // Each test shares from a host, and so a team server, of its own.
      if (servi) await banc.neuf();
      servi = true;
      const page = await banc.profil(BUREAU);
      await premierDemarrage(page, { identifiant: "chef", structure });
      await semerComptes(page, [
        { identifiant: "tel0", nom_complet: "Téléphone 0", role: "gestionnaire", pin: PIN_TEL0 },
      ]);
      await avant?.(page);
      const sel = (
        await lireTablePage<{ identifiant: string; sel_hex: string }>(page, "comptes")
      ).find((c) => c.identifiant === "tel0")!.sel_hex;
      await allerEquipe(page);
      await page.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
      await expect.poll(() => page.locator(".eq-badge").first().textContent()).toMatch(/^Actif/);
      const ouvert: PrincipalPartageant = { contexte: page.context(), page, sel };
      return ouvert;
    },
  };
}

/** The phone signed in as tel0, through the team server's own port. */
export async function telephoneTel0(sel: string) {
  const c = clientNode(sel);
  expect((await c.connecter(connexionPin("tel0", sel, PIN_TEL0))).ok).toBe(true);
  return c;
}
