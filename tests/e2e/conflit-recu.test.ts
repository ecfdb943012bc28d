// A phone's change made over a version the owner has changed since, on the
// real principal: the owner saves a record, and before that save reaches the
// team server a phone edits the record as the server still holds it. The
// server accepts the change; the principal's pull finds its record newer than
// the version the change was made over, keeps the owner's save, and asks which
// version stays, in the conflict dialog, again after a reload, until chosen.
import { expect, it } from "vitest";
import { capture } from "./outils";
import { lireBase, semerEnregistrements } from "./espace-outils";
import { lireTablePage } from "./banc";
import { bancPartage, telephoneTel0 } from "./partage";

const T = "contrats_nettoyage";
const CYCLES = { timeout: 10_000, intervals: [100, 250, 500] };
const PUBLICATIONS = new Set(["maj_snapshot_wifi", "publier_changements_wifi"]);

const banc = bancPartage();

it("keeps the owner's newer save, shows the phone's change as a conflict until the owner picks one", async () => {
  const { page, sel } = await banc.ouvrir("Conflits reçus", (p) =>
    semerEnregistrements(p, T, [
      { id: "r1", op_uuid: "o1", code_contrat: "CTR-1", site_client: "Publiée" },
    ]),
  );

  // The owner's save, not published yet when the phone sends.
  await page.route("**/__hote/invoquer", (route) =>
    PUBLICATIONS.has(String((route.request().postDataJSON() as { commande?: string }).commande))
      ? route.abort("connectionclosed")
      : route.continue(),
  );
  await semerEnregistrements(page, T, [
    {
      id: "r1",
      op_uuid: "proprietaire-2",
      version_enregistrement: 2,
      code_contrat: "CTR-1",
      site_client: "Sauvée par le propriétaire",
    },
  ]);
  const c = await telephoneTel0(sel);
  await c.rafraichir();
  const vue = c.lireEtat().tables?.[T]?.find((r) => r.id === "r1");
  expect(vue).toMatchObject({ site_client: "Publiée", version_enregistrement: 1 });
  const r = await c.envoyer({
    type: "upsert",
    table: T,
    record: { ...vue, site_client: "Modifiée sur le téléphone" },
    base_version: 1,
  });
  expect(r.statut).toBe("ok");
  await page.unroute("**/__hote/invoquer");

  // The pull keeps the owner's save and opens the dialog on both versions.
  const dialogue = page.getByRole("dialog", { name: "Résolution de conflit de synchronisation" });
  await dialogue.waitFor({ timeout: CYCLES.timeout });
  await expect
    .poll(() => dialogue.locator(".sync-badge").textContent())
    .toBe("Modification reçue d'un appareil secondaire");
  await expect
    .poll(() => dialogue.locator("td").allTextContents())
    .toContain("Modifiée sur le téléphone");
  await capture(page, "conflit-recu-bureau");
  const avant = (await lireBase(page, T)) as {
    lignes: Record<string, unknown>[];
    journal: { utilisateur: string; action: string; cible: string }[];
  };
  expect(avant.lignes).toMatchObject([
    { site_client: "Sauvée par le propriétaire", version_enregistrement: 2 },
  ]);
  expect(
    avant.journal.filter((e) => e.cible === `${T}:r1`).map((e) => [e.utilisateur, e.action]),
  ).toEqual([["tel0", "CONFLIT_MODIFICATION_RECUE"]]);
  expect(await lireTablePage(page, "mutations_recues")).toEqual([]);

  // "Reporter" and a reload keep it; the phone's version chosen then goes out.
  await dialogue.getByRole("button", { name: "Reporter" }).click();
  await page.reload();
  await dialogue.waitFor({ timeout: CYCLES.timeout });
  await dialogue.getByRole("button", { name: "Prendre la version distante" }).click();
  await dialogue.waitFor({ state: "detached" });
  await expect
    .poll(async () => (await lireBase(page, T)).lignes, CYCLES)
    .toMatchObject([{ site_client: "Modifiée sur le téléphone", version_enregistrement: 3 }]);
  await expect
    .poll(async () => {
      await c.rafraichir();
      return c.lireEtat().tables?.[T]?.find((x) => x.id === "r1");
    }, CYCLES)
    .toMatchObject({ site_client: "Modifiée sur le téléphone", version_enregistrement: 3 });
  // settled: no longer kept for the next start
  const meta = await lireTablePage<{ cle: string; valeur: unknown }>(page, "meta");
  expect(meta.find((m) => m.cle === "conflits_recus")?.valeur).toEqual([]);
}, 120_000);
