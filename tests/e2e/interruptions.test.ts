// A phone's change the team server accepted, then the principal interrupted
// within one pull cycle: sharing stopped, the window closed, or the host
// killed. After the restart the change is on the principal once, with its
// audit entry naming the collaborator. The principal is the real application
// in Chromium on the host in browser mode; the phone is the secondary client
// speaking the real protocol.
import { afterEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium, type HoteLance } from "../support/hote";
import {
  allerEquipe,
  deverrouiller,
  PIN_PROPRIETAIRE,
  premierDemarrage,
  semerComptes,
} from "./outils";
import { lireBase } from "./espace-outils";
import { lireTablePage } from "./banc";
import { clientNode, connexionPin } from "./telephone";

const T = "contrats_nettoyage";
const PIN = "111111";
const CYCLES = { timeout: 10_000, intervals: [100, 250, 500] };

let hote: HoteLance | null = null;
let navigateur: Browser | null = null;
afterEach(async () => {
  await navigateur?.close();
  await hote?.arreter();
  navigateur = hote = null;
});

/** The phone signed in as tel0, through the team server's own port. */
async function telephone(sel: string) {
  const c = clientNode(sel);
  expect((await c.connecter(connexionPin("tel0", sel, PIN))).ok).toBe(true);
  return c;
}

type Interruption = "partage arrêté" | "fenêtre fermée" | "hôte tué (SIGKILL)";

describe("a change accepted, then the principal interrupted within one cycle", () => {
  it.each<Interruption>(["partage arrêté", "fenêtre fermée", "hôte tué (SIGKILL)"])(
    "%s: after the restart the change is on the principal once, journalled by the collaborator",
    async (interruption) => {
      hote = await demarrerHote();
      navigateur = await lancerChromium();
      const contexte: BrowserContext = await navigateur.newContext({ viewport: BUREAU });
      let page = await contexte.newPage();
      await page.goto(hote.adresse);
      await premierDemarrage(page, { identifiant: "chef", structure: "Interruptions" });
      await semerComptes(page, [
        { identifiant: "tel0", nom_complet: "Téléphone 0", role: "gestionnaire", pin: PIN },
      ]);
      const sel = (
        await lireTablePage<{ identifiant: string; sel_hex: string }>(page, "comptes")
      ).find((c) => c.identifiant === "tel0")!.sel_hex;
      await allerEquipe(page);
      await page.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
      await expect.poll(() => page.locator(".eq-badge").first().textContent()).toMatch(/^Actif/);
      // From here the page's pulls never reach the host: the change stays on the server.
      await page.route("**/__hote/invoquer", (route) =>
        (route.request().postDataJSON() as { commande?: string }).commande ===
        "tirer_mutations_wifi"
          ? route.abort("connectionclosed")
          : route.continue(),
      );
      const c = await telephone(sel);
      const r = await c.envoyer({
        type: "upsert",
        table: T,
        record: { id: "nv-1", code_contrat: "CTR-NV-1", site_client: "Accepté" },
        base_version: null,
      });
      expect(r.statut).toBe("ok");

      if (interruption === "partage arrêté") {
        await page.unroute("**/__hote/invoquer");
        await page.getByRole("button", { name: /Arrêter le partage Wi-Fi/ }).click();
        await expect
          .poll(() => page.locator(".eq-badge").first().textContent())
          .not.toMatch(/^Actif/);
        await page.close();
      } else if (interruption === "fenêtre fermée") {
        await page.close();
      } else {
        await page.close();
        const profil = hote.profil;
        const port = hote.port;
        await hote.tuer();
        hote = await demarrerHote({ profil, port });
      }
      page = await contexte.newPage();
      await page.goto(hote.adresse);
      await deverrouiller(page, PIN_PROPRIETAIRE, "chef");
      await expect
        .poll(async () => (await lireBase(page, T)).lignes.map((l) => l.id), CYCLES)
        .toEqual(["nv-1"]);
      const { lignes, journal } = (await lireBase(page, T)) as {
        lignes: Record<string, unknown>[];
        journal: { utilisateur: string; action: string; cible: string }[];
      };
      expect(lignes[0]).toMatchObject({ site_client: "Accepté" });
      expect(
        journal.filter((e) => e.cible === `${T}:nv-1`).map((e) => [e.utilisateur, e.action]),
      ).toEqual([["tel0", "CREATION"]]);
    },
    120_000,
  );
});
