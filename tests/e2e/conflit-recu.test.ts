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

/**
 * The principal holding r1 as published (v1), the owner's save of it (v2)
 * not published yet, and the phone signed in with r1 at v1 in its copy.
 */
async function sauveeNonPubliee(structure: string) {
  const ouvert = await banc.ouvrir(structure, (p) =>
    semerEnregistrements(p, T, [
      { id: "r1", op_uuid: "o1", code_contrat: "CTR-1", site_client: "Publiée" },
    ]),
  );
  const { page } = ouvert;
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
  const c = await telephoneTel0(ouvert.sel);
  await c.rafraichir();
  const vue = c.lireEtat().tables?.[T]?.find((r) => r.id === "r1");
  expect(vue).toMatchObject({ site_client: "Publiée", version_enregistrement: 1 });
  return { page, c, vue: vue! };
}

it("keeps the owner's newer save, shows the phone's change as a conflict until the owner picks one", async () => {
  const { page, c, vue } = await sauveeNonPubliee("Conflits reçus");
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

it("a phone's deletion over the owner's newer save keeps the record until the owner chooses to delete it", async () => {
  const { page, c } = await sauveeNonPubliee("Suppression reçue");
  const r = await c.envoyer({ type: "delete", table: T, id: "r1", base_version: 1 });
  expect(r.statut).toBe("ok");
  await page.unroute("**/__hote/invoquer");

  const dialogue = page.getByRole("dialog", { name: "Résolution de conflit de synchronisation" });
  await dialogue.waitFor({ timeout: CYCLES.timeout });
  await expect
    .poll(() => dialogue.locator("th").allTextContents())
    .toEqual(["Champ", "Ma version locale (v2)", "Version distante / Maître (suppression)"]);
  await expect
    .poll(() => dialogue.locator("td").allTextContents())
    .toContain("Sauvée par le propriétaire");
  expect(await dialogue.locator("td").allTextContents()).toContain("(fiche supprimée)");
  await capture(page, "conflit-suppression-bureau");
  await page.setViewportSize({ width: 390, height: 844 });
  await capture(page, "conflit-suppression-telephone");
  // the record is still there, the deletion waits
  expect((await lireBase(page, T)).lignes).toMatchObject([
    { site_client: "Sauvée par le propriétaire", version_enregistrement: 2 },
  ]);

  // kept across a reload; the owner deletes it after all
  await page.reload();
  await dialogue.waitFor({ timeout: CYCLES.timeout });
  await dialogue.getByRole("button", { name: "Supprimer la fiche" }).click();
  await dialogue.waitFor({ state: "detached" });
  expect((await lireBase(page, T)).lignes).toEqual([]);
  await expect
    .poll(async () => {
      await c.rafraichir();
      return c.lireEtat().tables?.[T]?.map((x) => x.id);
    }, CYCLES)
    .toEqual([]);
  const journal = ((await lireBase(page, T)).journal as { action: string; cible: string }[])
    .filter((e) => e.cible === `${T}:r1` || e.action === "SUPPRESSION_GROUPEE")
    .map((e) => e.action)
    .sort();
  expect(journal).toEqual([
    "CONFLIT_MODIFICATION_RECUE",
    "CONFLIT_RESOLU_DISTANT",
    "SUPPRESSION_GROUPEE",
  ]);
}, 120_000);
