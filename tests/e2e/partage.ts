// The bench of the team tests that meet a phone and the real principal within
// one pull cycle: the host in browser mode and Chromium started per test, the
// owner signed in with one collaborator (tel0, PIN 111111) and the sharing
// started from the team screen; the phone is the secondary client in Node.
import { afterEach, expect } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium, type HoteLance } from "../support/hote";
import { allerEquipe, premierDemarrage, semerComptes } from "./outils";
import { lireTablePage } from "./banc";
import { clientNode, connexionPin } from "./telephone";

export const PIN_TEL0 = "111111";

export interface PrincipalPartageant {
  /** Replaced by a test that restarts the host: the one stopped at the end. */
  hote: HoteLance;
  contexte: BrowserContext;
  page: Page;
  /** tel0's salt. */
  sel: string;
}

export function bancPartage() {
  let navigateur: Browser | null = null;
  let ouvert: PrincipalPartageant | null = null;
  afterEach(async () => {
    await navigateur?.close();
    await ouvert?.hote.arreter();
    navigateur = ouvert = null;
  });
  return {
    /** `avant` runs in the owner's page before the sharing starts (records to publish). */
    async ouvrir(structure: string, avant?: (page: Page) => Promise<void>) {
      const hote = await demarrerHote();
      navigateur = await lancerChromium();
      const contexte = await navigateur.newContext({ viewport: BUREAU });
      const page = await contexte.newPage();
      await page.goto(hote.adresse);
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
      ouvert = { hote, contexte, page, sel };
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
