// A phone's change kept while the principal was out of reach, then refused by
// the principal when the phone sends it again: the collaborator's role was
// lowered to reader meanwhile. The change leaves the phone's queue, the record
// goes back to the principal's version, and the phone's banner names the
// refused change with the principal's reason until the user closes it. The
// principal is the real application in Chromium on the host in browser mode,
// the phone a Chromium page at http://equipe.test:47820, cut from the network
// by the page's offline mode.
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU } from "../support/hote";
import { MESSAGE_HORS_LIGNE_ENVOI } from "../../ui/team/sessionEquipe";
import { capture, premierDemarrage, semerComptes, violationsGraves } from "./outils";
import { lireBase, lireTablePage, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { CONTRAT_SEME } from "./banc";
import {
  appelEquipe,
  bancEquipe,
  bandeau,
  connecterTelephone,
  messageEspace,
  modifierSiteBureau,
  modifierSiteTelephone,
  partagerWifi,
} from "./telephone";

const T = "contrats_nettoyage";
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const AUTRE = { ...CONTRAT_SEME, code_contrat: "CTR-LUS-002", site_client: "Siège Assurances" };
const REFUS_LECTEUR = "Rôle Lecteur : accès strictement en lecture seule.";

const banc = bancEquipe();
let principal: Page;
let telephone: Page;

beforeAll(async () => {
  principal = await banc.profil(BUREAU);
  await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
  await semerComptes(principal, [
    { identifiant: "tel0", nom_complet: "Téléphone 0", role: "gestionnaire", pin: "111111" },
  ]);
  await semerEnregistrements(principal, T, [
    { ...CONTRAT_SEME, id: "ctr-bureau" },
    { ...AUTRE, id: "ctr-autre" },
  ]);
  await partagerWifi(principal);
  telephone = await banc.telephone();
  await connecterTelephone(telephone, "tel0", "111111");
}, 120_000);

/** The owner lowers a collaborator's role in the principal's own account list. */
async function changerRole(page: Page, identifiant: string, role: string) {
  await page.evaluate(
    async ({ identifiant, role }) => {
      const base = await new Promise<IDBDatabase>((ok, ko) => {
        const r = indexedDB.open("korvel_com_korvel_lustrado");
        r.onsuccess = () => ok(r.result);
        r.onerror = () => ko(r.error);
      });
      await new Promise<void>((ok, ko) => {
        const tx = base.transaction("comptes", "readwrite");
        const comptes = tx.objectStore("comptes");
        const lecture = comptes.getAll();
        lecture.onsuccess = () => {
          for (const c of lecture.result as Record<string, unknown>[])
            if (c.identifiant === identifiant) comptes.put({ ...c, role });
        };
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      base.close();
    },
    { identifiant, role },
  );
}

type Entree = { utilisateur: string; action: string; cible: string };

describe("a kept change the principal refuses when the phone sends it again", () => {
  it("leaves the queue and the banner names it with the principal's reason until the user closes it", async () => {
    const jeton = await telephone.evaluate(() =>
      sessionStorage.getItem("korvel-wifi-secondary-token"),
    );
    expect(jeton).toMatch(/^[0-9a-f]{64}$/);
    await ouvrirModule(telephone, CONTRATS);

    // Out of reach: the phone keeps the edit and says it will be sent.
    await telephone.context().setOffline(true);
    await modifierSiteTelephone(telephone, CONTRAT_SEME.code_contrat, "Gardé hors ligne");
    await expect.poll(() => messageEspace(telephone).textContent()).toBe(MESSAGE_HORS_LIGNE_ENVOI);
    await expect
      .poll(() => bandeau(telephone).textContent())
      .toContain("1 opération(s) en attente");

    // Meanwhile the owner makes the collaborator a reader; the principal
    // publishes its accounts with its next change.
    await changerRole(principal, "tel0", "lecteur");
    await ouvrirModule(principal, CONTRATS);
    await modifierSiteBureau(principal, AUTRE.code_contrat, "Siège Assurances Plateau");
    // The server answers the session's changes as a reader's now.
    await expect
      .poll(async () => (await appelEquipe("/api/wifi/mutate", {}, jeton!)).statut, {
        timeout: 20_000,
        interval: 500,
      })
      .toBe(403);

    // Back in reach: the replay is refused; the phone says so.
    await telephone.context().setOffline(false);
    const avis = bandeau(telephone).getByRole("alert");
    await avis.waitFor({ timeout: 20_000 });
    expect(await avis.textContent()).toContain(
      `Opération refusée par l'appareil maître, non enregistrée — Modification de « ${CONTRAT_SEME.code_contrat} » (Contrats & Tarifs) : ${REFUS_LECTEUR}`,
    );
    const texte = await bandeau(telephone).textContent();
    expect(texte).not.toContain("en attente");
    expect(texte).toContain("Connecté au Wi-Fi équipe");
    expect(
      await telephone.evaluate(() => localStorage.getItem("korvel-wifi-offline-queue")),
    ).not.toContain("Gardé hors ligne");
    // The kept message goes and the record shows the principal's version again.
    await expect.poll(() => messageEspace(telephone).count()).toBe(0);
    await telephone.locator("tr", { hasText: CONTRAT_SEME.site_client }).waitFor();
    expect(await telephone.locator("tr", { hasText: "Gardé hors ligne" }).count()).toBe(0);
    await capture(telephone, "telephone-refus-au-renvoi");
    expect(await violationsGraves(telephone)).toEqual([]);
    // the same notice on a computer's screen
    await telephone.setViewportSize({ width: 1280, height: 800 });
    await capture(telephone, "navigateur-refus-au-renvoi");
    await telephone.setViewportSize({ width: 390, height: 844 });

    // Nothing reached the principal's database.
    const { lignes, journal } = (await lireBase(principal, T)) as {
      lignes: Record<string, unknown>[];
      journal: Entree[];
    };
    expect(lignes.find((l) => l.id === "ctr-bureau")).toMatchObject({
      site_client: CONTRAT_SEME.site_client,
      version_enregistrement: 1,
    });
    expect(journal.filter((e) => e.utilisateur === "tel0")).toEqual([]);
    expect(await lireTablePage(principal, "mutations_recues")).toEqual([]);

    // It stands through the reads that follow (the banner shows the new
    // role once one arrived) and a reload of the page, until the user closes it.
    await telephone.getByRole("button", { name: "Synchroniser" }).click();
    await expect.poll(() => bandeau(telephone).textContent()).toContain("(Lecteur)");
    expect(await avis.count()).toBe(1);
    await telephone.reload();
    await avis.waitFor({ timeout: 20_000 });
    expect(await avis.textContent()).toContain(REFUS_LECTEUR);
    await telephone.getByRole("button", { name: "J'ai compris" }).click();
    await expect.poll(() => avis.count()).toBe(0);
    await telephone.reload();
    await bandeau(telephone).waitFor({ timeout: 20_000 });
    expect(await bandeau(telephone).textContent()).toContain("Connecté au Wi-Fi équipe");
    expect(await avis.count()).toBe(0);
  }, 120_000);
});
