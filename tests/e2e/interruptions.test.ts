// A phone's change the team server accepted, then the principal interrupted
// within one pull cycle: sharing stopped, the window closed, or the host
// killed. After the restart the change is on the principal once, with its
// audit entry naming the collaborator. The principal is the real application
// in Chromium on the host in browser mode; the phone is the secondary client
// speaking the real protocol.
import { describe, expect, it } from "vitest";
import { deverrouiller, PIN_PROPRIETAIRE } from "./outils";
import { lireBase } from "./espace-outils";
import { bancPartage, telephoneTel0 } from "./partage";

const T = "contrats_nettoyage";
const CYCLES = { timeout: 10_000, intervals: [100, 250, 500] };

const banc = bancPartage();

type Interruption = "partage arrêté" | "fenêtre fermée" | "hôte tué (SIGKILL)";

describe("a change accepted, then the principal interrupted within one cycle", () => {
  it.each<Interruption>(["partage arrêté", "fenêtre fermée", "hôte tué (SIGKILL)"])(
    "%s: after the restart the change is on the principal once, journalled by the collaborator",
    async (interruption) => {
      const principal = await banc.ouvrir("Interruptions");
      const { contexte, sel } = principal;
      let page = principal.page;
      // From here the page's pulls never reach the host: the change stays on the server.
      await page.route("**/__hote/invoquer", (route) =>
        (route.request().postDataJSON() as { commande?: string }).commande ===
        "tirer_mutations_wifi"
          ? route.abort("connectionclosed")
          : route.continue(),
      );
      const c = await telephoneTel0(sel);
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
        await banc.redemarrer({ tuer: true });
      }
      page = await contexte.newPage();
      await page.goto(banc.hote.adresse);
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
