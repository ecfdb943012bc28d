// The team on the principal device, end to end: the real host in browser mode
// runs the real team server on 127.0.0.1:47820; a scripted phone speaks real
// HTTP to it (join, sign in, send a change) and the principal's pull cycle
// brings the change in with its audit entry. Then devices and accounts are
// revoked, and a sync package goes from one profile to another with conflicts.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, TELEPHONE } from "../support/hote";
import { MESSAGE_PIN_TROP_SIMPLE } from "../../ui/access/comptes";
import { bancE2e } from "./banc";
import { allerEquipe, capture, premierDemarrage } from "./outils";
import { lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { appelEquipe as appel, rejoindreEtConnecter, SERVEUR_EQUIPE as SERVEUR } from "./telephone";

const T = "contrats_nettoyage";
const banc = bancE2e();
let page: Page;

beforeAll(async () => {
  page = await banc.profil(BUREAU);
  await premierDemarrage(page, { identifiant: "chef", structure: "Lumière Nette" });
}, 60_000);

const barre = (p: Page) => p.locator(".eq-message");
const journal = async (p: Page) =>
  (await lireBase(p, T)).journal as {
    utilisateur: string;
    action: string;
    cible: string;
    details: string;
  }[];

describe("team on the principal device", () => {
  let code = "";
  let jeton = "";

  it("starts the sharing and creates a collaborator with an invitation and its QR code", async () => {
    await allerEquipe(page);
    expect(await page.locator(".eq-badge").first().textContent()).toBe("Serveur Wi-Fi arrêté");
    await page.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
    await expect
      .poll(() => page.locator(".eq-badge").first().textContent())
      .toBe(`Actif · ${SERVEUR}`);
    expect(await barre(page).textContent()).toBe(
      `Partage Wi-Fi local actif sur ${SERVEUR}. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.`,
    );
    await page
      .getByText("Aucun collaborateur connecté pour le moment.", { exact: false })
      .waitFor();

    // a refusal first: the form keeps what was typed
    await page.getByLabel("Nom complet *").fill("Marie Ngoma");
    await page.getByLabel("Identifiant *").fill("  Marie ");
    await page.getByLabel("Mot de passe *").fill("court");
    await page.getByLabel("PIN (6 chiffres) *").fill("12a34567");
    expect(await page.getByLabel("PIN (6 chiffres) *").inputValue()).toBe("123456");
    expect(await page.getByLabel("N° WhatsApp").inputValue()).toBe("+242 ");
    // A whole number pasted after the country code keeps its own code, once.
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.evaluate(() => navigator.clipboard.writeText("+242 06 123 45 67"));
    await page.getByLabel("N° WhatsApp").press("End");
    await page.keyboard.press("ControlOrMeta+V");
    expect(await page.getByLabel("N° WhatsApp").inputValue()).toBe("+242 06 123 45 67");
    const creer = page.getByRole("button", { name: "Créer collaborateur & invitation 15 min" });
    await creer.click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe(
        "Saisissez le nom complet, l'identifiant, un mot de passe initial (6 caractères min.) et un PIN initial à 6 chiffres.",
      );
    await page.getByLabel("Mot de passe *").fill("motdepasse1");
    await creer.dblclick(); // one write only
    // the account's PIN and password are hashed first (PBKDF2, 600 000 iterations each)
    await expect
      .poll(() => barre(page).textContent(), { timeout: 15_000 })
      .toMatch(
        /^Collaborateur créé \(premier accès protégé\)\. Invitation \d{6} valable 15 minutes prête\.$/,
      );
    code = /Invitation (\d{6})/.exec((await barre(page).textContent())!)![1]!;
    // The code pasted with spaces, as a message may carry it, keeps its six digits.
    const saisieCode = page.getByLabel("Code à 6 chiffres");
    for (const colle of [` ${code.slice(0, 3)} ${code.slice(3)}`, `${code}\n`]) {
      await page.evaluate((t) => navigator.clipboard.writeText(t), colle);
      await saisieCode.fill("");
      await saisieCode.focus();
      await page.keyboard.press("ControlOrMeta+V");
      expect(await saisieCode.inputValue()).toBe(code);
    }
    await saisieCode.fill("");
    expect(await page.getByLabel("Nom complet *").inputValue()).toBe("");

    const lien = `${SERVEUR}/rejoindre-equipe?invite=${code}`;
    await page.getByText(`Lien exact : ${lien}`).waitFor();
    expect((await page.locator(".eq-message-invitation").textContent())!.split("\n")).toHaveLength(
      18,
    );
    const ligne = page.locator("tr[data-identifiant=marie]");
    expect(await ligne.locator("td").allTextContents()).toEqual([
      "marie",
      "Marie Ngoma",
      "Opérateur",
      "À personnaliser",
      "Actif",
      "Inviter (15 min)Révoquer",
    ]);
    expect(await page.locator("tr[data-identifiant=chef] td").last().textContent()).toBe("Maître");
    expect(
      (await journal(page))
        .filter((e) => e.action === "AJOUT_COLLABORATEUR")
        .map((e) => [e.utilisateur, e.cible, e.details]),
    ).toEqual([["chef", "marie", "operateur"]]);

    // the QR tile as a user sees it, read back by an independent decoder
    const tuile = page.getByRole("img", { name: `QR Code invitation ${code}` });
    const png = join(banc.hote.profil, "qr.png");
    writeFileSync(png, await tuile.screenshot());
    const lu = execFileSync("zbarimg", ["--quiet", "--raw", png], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    expect(lu.toString().trim()).toBe(lien);
    await capture(page, "equipe-bureau");
  }, 60_000);

  it("brings a phone's change into the principal's list within one cycle, with its audit entry", async () => {
    const phone = await rejoindreEtConnecter({
      code,
      identifiant: "marie",
      pin: "123456",
      motDePasse: "motdepasse1",
      appareil: "Téléphone de Marie",
    });
    expect([phone.rejoindre.statut, phone.login?.statut]).toEqual([200, 200]);
    jeton = phone.jeton;
    const mutation = await appel(
      "/api/wifi/mutate",
      {
        op_uuid: "11111111-2222-4333-8444-555555555555",
        type: "upsert",
        table: T,
        record: { id: "ctr-telephone", code_contrat: "CTR-TEL-1", site_client: "Banque du Fleuve" },
      },
      jeton,
    );
    expect(mutation.statut).toBe(200);
    // the device appears in the table, the account is personalised
    await page.getByRole("cell", { name: "Marie Ngoma (marie)" }).waitFor({ timeout: 5000 });
    await page
      .locator("tr[data-identifiant=marie]")
      .getByText("Personnalisé")
      .waitFor({ timeout: 5000 });
    await ouvrirModule(page, "Contrats, sites pros et barèmes d'entretien");
    await page.getByText("Banque du Fleuve").first().waitFor({ timeout: 4000 });
    const { lignes, journal: entrees } = await lireBase(page, T);
    expect(lignes.find((l) => l.id === "ctr-telephone")).toMatchObject({
      version_enregistrement: 1,
      est_formation: false,
    });
    expect(
      entrees.filter((e) => e.cible === `${T}:ctr-telephone`).map((e) => [e.utilisateur, e.action]),
    ).toEqual([["marie", "CREATION"]]);
    // a change made on the principal reaches the phone's snapshot
    const instantane = await appel("/api/wifi/snapshot", undefined, jeton);
    expect(JSON.stringify(instantane.corps.tables)).toContain("Banque du Fleuve");
  }, 60_000);

  it("revokes a device, then revokes and reactivates an account", async () => {
    await allerEquipe(page);
    await page.getByRole("button", { name: "Révoquer cet appareil" }).click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Appareil « marie (Téléphone de Marie) » déconnecté et révoqué immédiatement.");
    await page.getByText("Appareils secondaires connectés (0)").waitFor();
    expect((await appel("/api/wifi/snapshot", undefined, jeton)).statut).toBe(401);

    const ligne = page.locator("tr[data-identifiant=marie]");
    await ligne.getByRole("button", { name: "Révoquer" }).click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Accès de marie révoqué immédiatement.");
    expect(await ligne.locator("td").nth(4).textContent()).toBe("Révoqué");
    // the server learnt it at once
    expect((await appel("/api/wifi/salt?identifiant=marie")).statut).toBe(403);
    await ligne.getByRole("button", { name: "Réactiver" }).click();
    await expect.poll(() => barre(page).textContent()).toBe("Compte marie réactivé.");
    expect((await appel("/api/wifi/salt?identifiant=marie")).statut).toBe(200);
    const actions = (await journal(page)).map((e) => e.action);
    for (const a of [
      "DEMARRAGE_WIFI_LOCAL",
      "REVOCATION_APPAREIL_WIFI",
      "REVOCATION_COLLAB",
      "REACTIVATION_COLLAB",
    ])
      expect(actions).toContain(a);
  }, 60_000);

  it("resets a collaborator's PIN and password with a new invitation; the phone joins again with the temporary ones", async () => {
    const formulaire = page.getByRole("form", { name: "Réinitialiser les accès" });
    const envoyer = formulaire.getByRole("button", { name: "Réinitialiser les accès" });
    await envoyer.click();
    await expect
      .poll(() => barre(page).textContent())
      .toBe("Choisissez le collaborateur dont les accès sont à réinitialiser.");
    await formulaire.getByLabel("Collaborateur").selectOption({ label: "Marie Ngoma (marie)" });
    await formulaire.getByLabel("Mot de passe provisoire (6+ caractères)").fill("provisoire2");
    await formulaire.getByLabel("PIN provisoire (6 chiffres)").fill("123456");
    await envoyer.click();
    await expect.poll(() => barre(page).textContent()).toBe(MESSAGE_PIN_TROP_SIMPLE);
    await formulaire.getByLabel("PIN provisoire (6 chiffres)").fill("482916");
    await envoyer.click();
    const attendu =
      /^Accès de Marie Ngoma réinitialisés : PIN et mot de passe provisoires à personnaliser au premier accès\. Invitation (\d{6}) valable 15 minutes prête\.$/;
    await expect.poll(() => barre(page).textContent(), { timeout: 15_000 }).toMatch(attendu);
    const nouveau = attendu.exec((await barre(page).textContent())!)![1]!;
    expect(nouveau).not.toBe(code);
    await page.getByText(`Code d'invitation 15 minutes : ${nouveau}`).waitFor();
    expect(await page.locator("tr[data-identifiant=marie] td").nth(3).textContent()).toBe(
      "À personnaliser",
    );
    expect(await formulaire.getByLabel("PIN provisoire (6 chiffres)").inputValue()).toBe("");
    // The team server has the new credentials: the temporary ones sign in, once joined.
    await expect
      .poll(async () => (await appel("/api/wifi/salt?identifiant=marie")).corps.premier_acces)
      .toBe(true);
    const phone = await rejoindreEtConnecter({
      code: nouveau,
      identifiant: "marie",
      pin: "482916",
      motDePasse: "provisoire2",
      appareil: "Téléphone de Marie",
    });
    expect([phone.rejoindre.statut, phone.login?.statut]).toEqual([200, 200]);
    expect(
      (await journal(page))
        .filter((e) => e.action === "REINITIALISATION_ACCES")
        .map((e) => [e.cible, e.details]),
    ).toEqual([["marie", nouveau]]);
    await capture(page, "equipe-reinitialisation");
  }, 60_000);

  it("moves a sync package to another profile and resolves a conflict each way", async () => {
    const base = {
      version_enregistrement: 1,
      cree_le: "2026-01-01T00:00:00.000Z",
      modifie_le: "2026-01-01T00:00:00.000Z",
    };
    await semerEnregistrements(page, T, [
      { ...base, id: "c-1", op_uuid: "a1", code_contrat: "CTR-1", site_client: "Agence A" },
      { ...base, id: "c-2", op_uuid: "a2", code_contrat: "CTR-2", site_client: "Agence B" },
      { ...base, id: "c-form", op_uuid: "a3", code_contrat: "CTR-F", est_formation: true },
    ]);
    const exporter = async (p: Page) => {
      const avant = await barre(p).textContent();
      await p.getByRole("button", { name: "Exporter paquet sync (.json)" }).click();
      // the bar may still hold the previous export's message: wait for a new one
      await expect
        .poll(async () => {
          const t = (await barre(p).textContent()) ?? "";
          return t !== avant && t.startsWith("Paquet de synchronisation exporté");
        })
        .toBe(true);
      return /Fichier enregistré dans : (.+)$/.exec((await barre(p).textContent())!)![1]!;
    };
    const paquet1 = await exporter(page);
    expect(readFileSync(paquet1, "utf8")).not.toContain("c-form");

    const autre = await banc.profil(TELEPHONE);
    await premierDemarrage(autre, { identifiant: "second" });
    await autre.getByRole("button", { name: "Menu principal" }).click();
    await autre
      .getByRole("navigation", { name: "Menu principal" })
      .getByRole("button", { name: "Équipe & Wi-Fi", exact: true })
      .click();
    await autre.getByRole("heading", { name: "Partage Wi-Fi local multi-appareils" }).waitFor();
    const importer = (p: Page, chemin: string) =>
      p.locator('input[type=file][accept="application/json"]').setInputFiles(chemin);
    await importer(autre, paquet1);
    await expect
      .poll(() => barre(autre).textContent())
      .toBe("Synchronisation : 3 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.");

    // each side changes both records once from version 1
    const modifier = (p: Page, site: string) =>
      semerEnregistrements(p, T, [
        {
          ...base,
          version_enregistrement: 2,
          id: "c-1",
          op_uuid: `x1${site}`,
          code_contrat: "CTR-1",
          site_client: `${site} 1`,
        },
        {
          ...base,
          version_enregistrement: 2,
          id: "c-2",
          op_uuid: `x2${site}`,
          code_contrat: "CTR-2",
          site_client: `${site} 2`,
        },
      ]);
    await modifier(page, "Principal");
    await modifier(autre, "Second");
    const paquet2 = await exporter(page);
    await importer(autre, paquet2);
    await expect
      .poll(() => barre(autre).textContent())
      .toBe("Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 2 conflit(s) à arbitrer.");
    const modale = autre.getByRole("dialog", { name: "Résolution de conflit de synchronisation" });
    await modale
      .getByRole("heading", { name: "Conflit de synchronisation (2 restants)" })
      .waitFor();
    await modale.getByText("Conflit paquet local (.json)").waitFor();
    await capture(autre, "equipe-conflit-telephone");
    const differe = modale.locator("tr.sync-differe td");
    expect(await differe.allTextContents()).toEqual([
      "Site client (Banque / Bureau / Commerce)",
      "Second 1",
      "Principal 1",
    ]);
    await modale.getByRole("button", { name: "Garder ma version locale" }).click();
    await modale.getByRole("heading", { name: "Conflit de synchronisation (1 restant)" }).waitFor();
    await modale.getByRole("button", { name: "Prendre la version distante" }).click();
    await modale.waitFor({ state: "detached" });
    await expect
      .poll(() => barre(autre).textContent())
      .toBe("Conflit résolu sur c-2 (version distante appliquée).");
    const { lignes, journal: entrees } = await lireBase(autre, T);
    const par = Object.fromEntries(lignes.map((l) => [l.id, l]));
    expect([par["c-1"]!.site_client, par["c-1"]!.version_enregistrement]).toEqual(["Second 1", 3]);
    expect([par["c-2"]!.site_client, par["c-2"]!.version_enregistrement]).toEqual([
      "Principal 2",
      3,
    ]);
    expect(
      entrees
        .filter((e) => String(e.action).startsWith("CONFLIT_"))
        // the journal store is keyed by random ids: its chain order is by time
        .sort((a, b) => String(a.horodatage).localeCompare(String(b.horodatage)))
        .map((e) => [e.action, e.cible, e.details]),
    ).toEqual([
      ["CONFLIT_RESOLU_LOCAL", `${T}:c-1`, "version=3"],
      ["CONFLIT_RESOLU_DISTANT", `${T}:c-2`, "version=3"],
    ]);
    // the same package again: both incoming copies are now older
    await importer(autre, paquet2);
    await expect
      .poll(() => barre(autre).textContent())
      .toBe("Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.");
  }, 90_000);
});
