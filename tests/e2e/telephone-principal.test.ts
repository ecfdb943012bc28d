// A phone and the real principal, both in Chromium: the owner starts the
// sharing and invites a collaborator from the team screen; the phone opens the
// invitation link at http://equipe.test:47820/ (an insecure page, as on the
// office Wi-Fi), joins, personalises its access and works on the principal's
// data. The principal's own pull cycle brings the phone's changes into its
// database with their audit entries; its own edits reach the phone; revoking the
// device from its team screen sends the phone back to the join screen.
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU } from "../support/hote";
import { allerEquipe, capture, premierDemarrage } from "./outils";
import { champ, lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import {
  bancEquipe,
  bandeau,
  messageEspace,
  modifierSiteBureau,
  modifierSiteTelephone,
  ORIGINE_TELEPHONE,
  partagerWifi,
} from "./telephone";

const T = "contrats_nettoyage";
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
/** A few pull cycles of 2 s: anything longer is a fault. */
const CYCLES = { timeout: 8000, intervals: [100, 250, 500] };

const banc = bancEquipe();
let principal: Page;
let telephone: Page;
let lien = "";

beforeAll(async () => {
  principal = await banc.profil(BUREAU);
  telephone = await banc.telephone();
  // the phone's time flows as usual; the revocation test moves it on by 4 s
  await telephone.clock.install();
  await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
  await semerEnregistrements(principal, T, [
    {
      id: "ctr-bureau",
      code_contrat: "CTR-B-001",
      site_client: "Agence Poto-Poto",
      type_local: "Banque & Agence financière",
      frequence_creneau: "3 passages / semaine",
      surface_m2: 300,
      cout_revient: 150000,
      prix_unitaire: 380000,
      statut: "Contrat actif",
    },
  ]);
}, 60_000);

const barre = (p: Page) => p.locator(".eq-message");

type Entree = { utilisateur: string; action: string; cible: string; details: string };
const journal = async (p: Page) => (await lireBase(p, T)).journal as Entree[];

describe("a phone working with the real principal", () => {
  it("the owner shares and invites; the phone joins from the link and personalises its access", async () => {
    await partagerWifi(principal);
    await principal.getByLabel("Nom complet *").fill("Awa Koumba");
    await principal.getByLabel("Identifiant *").fill("awa");
    await principal.getByLabel("Mot de passe *").fill("initial-awa");
    await principal.getByLabel("PIN (6 chiffres) *").fill("111111");
    await principal
      .getByRole("button", { name: "Créer collaborateur & invitation 15 min" })
      .click();
    const affiche = principal.locator(".eq-lien");
    await affiche.waitFor();
    lien = /^Lien exact : (\S+)$/.exec((await affiche.textContent())!)![1]!;
    expect(lien).toMatch(/^http:\/\/127\.0\.0\.1:47820\/rejoindre-equipe\?invite=\d{6}$/);
    const code = new URL(lien).searchParams.get("invite")!;
    await capture(principal, "telephone-principal-invitation");

    // The phone opens the same link under the name the office network gives the principal.
    const u = new URL(lien);
    await telephone.goto(`${ORIGINE_TELEPHONE}${u.pathname}${u.search}`);
    await telephone.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor();
    expect(await telephone.evaluate(() => typeof crypto.subtle)).toBe("undefined");
    await telephone.getByText("KORVEL Lustrado · Éclat Services").waitFor();
    expect(await telephone.getByLabel("Code d'invitation à 6 chiffres *").inputValue()).toBe(code);
    await telephone.getByRole("button", { name: "Valider le code d'invitation" }).click();
    await telephone
      .getByText(
        "Invitation validée pour Awa Koumba. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.",
      )
      .waitFor();
    await telephone
      .getByLabel("Mot de passe initial (remis par le Propriétaire) *")
      .fill("initial-awa");
    await telephone.getByLabel("Code PIN initial à 6 chiffres *").fill("111111");
    await telephone.getByLabel("Nouveau mot de passe personnel (6+ car.) *").fill("perso-awa");
    await telephone.getByLabel("Confirmer le nouveau mot de passe *").fill("perso-awa");
    await telephone.getByLabel("Nouveau PIN (6 chiffres) *").fill("258147");
    await telephone.getByLabel("Confirmer le nouveau PIN *").fill("258147");
    await telephone
      .getByRole("button", { name: "Enregistrer mes accès et ouvrir l'application" })
      .click();
    await bandeau(telephone).waitFor({ timeout: 30_000 });
    expect(await bandeau(telephone).textContent()).toContain(
      "Connecté au Wi-Fi équipe · Awa Koumba (Opérateur)",
    );
    // the form was scrolled down to its button; the home opens at its top
    expect(await telephone.evaluate(() => window.scrollY)).toBe(0);

    // The principal's own pull brings the new credentials: the account is personalised.
    const ligne = principal.locator("tr[data-identifiant=awa]");
    await ligne.getByText("Personnalisé").waitFor({ timeout: CYCLES.timeout });
    await principal.getByRole("cell", { name: "Awa Koumba (awa)" }).waitFor();
    await capture(principal, "telephone-principal-equipe");
    await capture(telephone, "telephone-principal-accueil");
  }, 60_000);

  it("a record created and one edited on the phone reach the principal within a cycle, named after the collaborator", async () => {
    await ouvrirModule(principal, CONTRATS);
    await ouvrirModule(telephone, CONTRATS);
    await telephone.getByRole("button", { name: "Nouveau — Contrat / Site pro" }).click();
    await champ(telephone, "site_client").fill("Clinique du Fleuve");
    await champ(telephone, "type_local").selectOption("Clinique / Cabinet");
    await champ(telephone, "frequence_creneau").selectOption("Quotidien soir (18h\u201321h)");
    await champ(telephone, "surface_m2").fill("120");
    await champ(telephone, "cout_revient").fill("60000");
    await champ(telephone, "prix_unitaire").fill("150000");
    await champ(telephone, "statut").selectOption("Contrat actif");
    await telephone.getByRole("button", { name: "Enregistrer", exact: true }).click();
    await telephone.locator(".esp-espace[data-vue=liste]").waitFor();
    await telephone.locator("tr", { hasText: "CTR-B-001" }).waitFor();
    await modifierSiteTelephone(telephone, "CTR-B-001", "Agence Poto-Poto — 1er étage");
    await expect
      .poll(() => messageEspace(telephone).textContent())
      .toBe("Modifications enregistrées.");

    // Both on the principal's open list, without any action there.
    await principal.getByText("Clinique du Fleuve").first().waitFor({ timeout: CYCLES.timeout });
    await principal
      .getByText("Agence Poto-Poto — 1er étage")
      .first()
      .waitFor({ timeout: CYCLES.timeout });
    await capture(principal, "telephone-principal-liste");
    const { lignes, journal: entrees } = await lireBase(principal, T);
    const cree = lignes.find((l) => l.site_client === "Clinique du Fleuve")!;
    expect(cree).toMatchObject({ version_enregistrement: 1, est_formation: false });
    expect(lignes.find((l) => l.id === "ctr-bureau")).toMatchObject({
      site_client: "Agence Poto-Poto — 1er étage",
      version_enregistrement: 2,
    });
    const duTelephone = entrees
      .filter((e) => e.utilisateur === "awa")
      .map((e) => [e.action, e.cible, e.details]);
    expect(duTelephone).toEqual(
      expect.arrayContaining([
        ["CREATION", `${T}:${String(cree.id)}`, "version=1"],
        ["MODIFICATION", `${T}:ctr-bureau`, "version=2"],
      ]),
    );
    expect(duTelephone).toHaveLength(2);
  }, 60_000);

  it("the principal's own edit reaches the phone after Synchroniser", async () => {
    await modifierSiteBureau(principal, "CTR-B-001", "Agence Poto-Poto — modifié au bureau");
    await expect
      .poll(() => messageEspace(principal).textContent())
      .toBe("Modifications enregistrées.");
    expect(
      (await journal(principal)).filter(
        (e) => e.utilisateur === "chef" && e.cible === `${T}:ctr-bureau`,
      ),
    ).toHaveLength(1);
    // The principal publishes at its next cycle; each press asks the server again.
    await expect
      .poll(async () => {
        await telephone.getByRole("button", { name: "Synchroniser" }).click();
        return telephone.locator("tr", { hasText: "modifié au bureau" }).count();
      }, CYCLES)
      .toBe(1);
    await capture(telephone, "telephone-principal-synchronise");
  }, 60_000);

  it("revoked from the principal's devices card, the phone is on the join screen within 4 s", async () => {
    await allerEquipe(principal);
    const appareils = principal.getByText("Appareils secondaires connectés (1)");
    await appareils.waitFor();
    await capture(principal, "telephone-principal-appareils");
    await principal.getByRole("button", { name: "Révoquer cet appareil" }).click();
    await expect
      .poll(() => barre(principal).textContent())
      .toMatch(/^Appareil « awa \(.+\) » déconnecté et révoqué immédiatement\.$/);
    // The phone asks every 4 s: within 4 s of its time its next request is
    // refused; the answer and the drawing of the join screen get 2 s.
    await telephone.clock.runFor(4000);
    await telephone.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor({ timeout: 2000 });
    await telephone
      .locator(".ligne-erreur", { hasText: "Session révoquée par le Propriétaire." })
      .waitFor({ timeout: 1000 });
    expect(
      await telephone.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
    ).toBeNull();
    await capture(telephone, "telephone-principal-revoque");
  }, 30_000);
});
