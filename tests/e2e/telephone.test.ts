// A phone on the office Wi-Fi: it opens the team server at
// http://equipe.test:47820/ (an insecure page: no crypto.subtle), joins with an
// invitation, personalises its credentials, works on the principal's data, goes
// offline and comes back. The principal is the real host in browser mode; the
// test drives its team server through the host commands, as its team screen does.
import { randomBytes } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, commandeHote } from "../support/hote";
import { capture, premierDemarrage } from "./outils";
import { ouvrirModule } from "./espace-outils";
import {
  bancEquipe,
  bandeau,
  connecterTelephone,
  hacherSecret,
  messageEspace,
  modifierSiteTelephone,
  ORIGINE_TELEPHONE,
} from "./telephone";

const PORT_EQUIPE = 47820;
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const CODE_INVITATION = "482913";

const banc = bancEquipe();

const commande = <T = unknown>(nom: string, args: Record<string, unknown> = {}) =>
  commandeHote<T>(banc.hote, nom, args);

interface Pull {
  mutations: {
    op_uuid: string;
    type: string;
    table: string;
    record?: Record<string, unknown>;
    utilisateur: string;
  }[];
  comptes_maj: Record<string, unknown>[] | null;
}

const CONTRAT = {
  id: "contrat-1",
  op_uuid: "op-contrat-1",
  version_enregistrement: 1,
  cree_le: "2026-12-01T08:00:00.000Z",
  modifie_le: "2026-12-01T08:00:00.000Z",
  est_exemple: false,
  est_formation: false,
  code_contrat: "CTR-A-001",
  site_client: "Agence Plateau",
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 300,
  cout_revient: 150000,
  prix_unitaire: 380000,
  statut: "Contrat actif",
};

let comptes: Record<string, unknown>[];
/** The data the principal publishes; the tests move it forward as the principal would. */
let tables: Record<string, Record<string, unknown>[]>;
const mutationsTirees: Pull["mutations"] = [];

const instantane = () =>
  JSON.stringify({
    app_nom: "KORVEL Lustrado",
    app_version: "1.0.1",
    identifiant_paquet: "com.korvel.lustrado",
    structure: { nomOrganisme: "Net Pro Brazza" },
    comptes,
    invitations: [
      {
        code: CODE_INVITATION,
        collaborateur_id: "c-awa",
        identifiant: "awa",
        statut: "active",
        expire_le_ms: Date.now() + 15 * 60_000,
      },
    ],
    tables,
    tombstones: [],
  });

/** One cycle of the principal: take the changes, apply them to its copy, publish. */
async function cyclePrincipal(): Promise<Pull> {
  const pull = await commande<Pull>("tirer_mutations_wifi");
  for (const m of pull.mutations) {
    mutationsTirees.push(m);
    const t = (tables[m.table] ??= []);
    if (m.type === "upsert" && m.record) {
      const i = t.findIndex((l) => l.id === m.record!.id);
      if (i >= 0) t[i] = m.record;
      else t.push(m.record);
    }
  }
  // a first access is taken field by field, over the credentials it replaced
  for (const maj of pull.comptes_maj ?? []) {
    const i = comptes.findIndex((c) => c.id === maj.id && c.sel_hex === maj.sel_avant);
    if (i < 0) continue;
    const { sel_avant: _avant, ...champs } = maj;
    comptes[i] = { ...comptes[i], ...champs };
  }
  await commande("maj_snapshot_wifi", { snapshotJson: instantane() });
  return pull;
}

beforeAll(async () => {
  const selAwa = randomBytes(16).toString("hex");
  const selLeo = randomBytes(16).toString("hex");
  comptes = [
    {
      id: "c-awa",
      identifiant: "awa",
      nom_affiche: "awa",
      nom_complet: "Awa Koumba",
      role: "operateur",
      sel_hex: selAwa,
      pin_hash_hex: hacherSecret("111111", selAwa),
      mot_de_passe_hash_hex: hacherSecret("initial1", selAwa),
      actif: true,
      premier_acces: true,
    },
    {
      id: "c-leo",
      identifiant: "leo",
      nom_affiche: "leo",
      nom_complet: "Léo Mavoungou",
      role: "lecteur",
      sel_hex: selLeo,
      pin_hash_hex: hacherSecret("333333", selLeo),
      actif: true,
      premier_acces: false,
    },
  ];
  tables = { contrats_nettoyage: [{ ...CONTRAT }] };
  const statut = await commande<{ actif: boolean; port: number }>("demarrer_serveur_wifi", {
    port: PORT_EQUIPE,
    snapshotJson: instantane(),
  });
  expect(statut).toMatchObject({ actif: true, port: PORT_EQUIPE });
}, 120_000);

const telephone = () => banc.telephone();

let telephoneAwa: Page;

describe("a phone on the team Wi-Fi", () => {
  it("joins from the invitation link, personalises its access and is signed in", async () => {
    const page = await telephone();
    telephoneAwa = page;
    await page.goto(`${ORIGINE_TELEPHONE}/rejoindre-equipe?invite=${CODE_INVITATION}`);
    await page.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor();
    expect(await page.evaluate(() => typeof crypto.subtle)).toBe("undefined");
    await page.getByText("KORVEL Lustrado · Net Pro Brazza").waitFor();
    const champCode = page.getByLabel("Code d'invitation à 6 chiffres *");
    expect(await champCode.inputValue()).toBe(CODE_INVITATION);
    // The link itself put into the field at once (pasted) gives its own code.
    await champCode.fill(`${ORIGINE_TELEPHONE}/rejoindre-equipe?invite=${CODE_INVITATION}`);
    expect(await champCode.inputValue()).toBe(CODE_INVITATION);
    await capture(page, "telephone-rejoindre");
    await page.getByRole("button", { name: "Valider le code d'invitation" }).click();
    await page.getByRole("heading", { name: "Connexion collaborateur" }).waitFor();
    await page
      .getByText(
        "Invitation validée pour Awa Koumba. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.",
      )
      .waitFor();
    await page.getByLabel("Mot de passe initial (remis par le Propriétaire) *").fill("initial1");
    await page.getByLabel("Code PIN initial à 6 chiffres *").fill("111111");
    await page.getByLabel("Nouveau mot de passe personnel (6+ car.) *").fill("perso-awa");
    await page.getByLabel("Confirmer le nouveau mot de passe *").fill("perso-awa");
    await page.getByLabel("Nouveau PIN (6 chiffres) *").fill("111111");
    await page.getByLabel("Confirmer le nouveau PIN *").fill("111111");
    const bouton = page.getByRole("button", {
      name: "Enregistrer mes accès et ouvrir l'application",
    });
    await bouton.click();
    await page.getByText("Choisissez un PIN personnel différent du PIN initial.").waitFor();
    await page.getByLabel("Nouveau PIN (6 chiffres) *").fill("258147");
    await page.getByLabel("Confirmer le nouveau PIN *").fill("258147");
    await capture(page, "telephone-premier-acces");
    await bouton.click();
    await bandeau(page).waitFor({ timeout: 60_000 });
    expect(await bandeau(page).textContent()).toContain(
      "Connecté au Wi-Fi équipe · Awa Koumba (Opérateur)",
    );
    expect(
      await page.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
    ).toMatch(/^[0-9a-f]{64}$/);
    // No settings, team or journal on a secondary device, and no lock screen.
    await page.getByRole("button", { name: "Menu principal" }).click();
    const menu = page.getByRole("navigation", { name: "Menu principal" });
    for (const absent of ["Paramètres", "Équipe & Wi-Fi", "Journal SHA-256"]) {
      expect(await menu.getByRole("button", { name: absent }).count()).toBe(0);
    }
    await menu.getByRole("button", { name: "Déconnexion Wi-Fi" }).waitFor();
    await page.getByRole("button", { name: "Menu principal" }).click();
    await capture(page, "telephone-accueil");

    // The principal learns the new credentials at its next pull.
    const pull = await cyclePrincipal();
    const awa = pull.comptes_maj?.find((c) => c.id === "c-awa");
    expect(awa).toMatchObject({ premier_acces: false });
    expect(awa!.pin_hash_hex).toBe(hacherSecret("258147", String(awa!.sel_hex)));
    expect(awa!.mot_de_passe_hash_hex).toBe(hacherSecret("perso-awa", String(awa!.sel_hex)));
  }, 180_000);

  it("edits a record; the principal receives it once, named after the collaborator, and its own edits come back", async () => {
    const page = telephoneAwa;
    await ouvrirModule(page, CONTRATS);
    await page.locator("tr", { hasText: "CTR-A-001" }).waitFor();
    await modifierSiteTelephone(page, "CTR-A-001", "Agence Plateau — 2e étage");
    await expect.poll(() => messageEspace(page).textContent()).toBe("Modifications enregistrées.");
    const pull = await cyclePrincipal();
    expect(pull.mutations).toHaveLength(1);
    expect(pull.mutations[0]).toMatchObject({
      type: "upsert",
      table: "contrats_nettoyage",
      utilisateur: "awa",
      record: {
        id: "contrat-1",
        site_client: "Agence Plateau — 2e étage",
        version_enregistrement: 2,
      },
    });
    // The principal edits the same record; the phone sees it after a refresh.
    tables.contrats_nettoyage![0] = {
      ...tables.contrats_nettoyage![0]!,
      site_client: "Modifié au bureau",
      version_enregistrement: 3,
    };
    await commande("maj_snapshot_wifi", { snapshotJson: instantane() });
    await page.getByRole("button", { name: "Synchroniser" }).click();
    await page.locator("tr", { hasText: "Modifié au bureau" }).waitFor();
  }, 120_000);

  it("without network queues the change and shows it; back online it is replayed once, with a change made during the replay", async () => {
    const page = telephoneAwa;
    await page.route("**/api/wifi/**", (route) => route.abort("internetdisconnected"));
    await modifierSiteTelephone(page, "CTR-A-001", "Hors ligne 1");
    await expect
      .poll(() => messageEspace(page).textContent())
      .toBe(
        "Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.",
      );
    await expect
      .poll(() => bandeau(page).textContent())
      .toContain("Hors ligne (brouillons locaux actifs)");
    await expect.poll(() => bandeau(page).textContent()).toContain("· 1 opération(s) en attente");
    await page.locator("tr", { hasText: "Hors ligne 1" }).waitFor();
    await capture(page, "telephone-hors-ligne");

    // Network back, but the first replayed change is held on the wire while
    // the user saves another one.
    await page.unroute("**/api/wifi/**");
    let liberer!: () => void;
    const retenue = new Promise<void>((ok) => (liberer = ok));
    let retenu = false;
    await page.route("**/api/wifi/mutate", async (route) => {
      if (!retenu) {
        retenu = true;
        await retenue;
      }
      await route.continue();
    });
    await page.getByRole("button", { name: "Synchroniser" }).click();
    await expect.poll(() => retenu).toBe(true);
    await modifierSiteTelephone(page, "CTR-A-001", "Pendant le rejeu");
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem("korvel-wifi-offline-queue")))
      .toContain("Pendant le rejeu");
    liberer();
    await expect
      .poll(() => bandeau(page).textContent(), { timeout: 15_000 })
      .not.toContain("en attente");
    expect(
      JSON.parse((await page.evaluate(() => localStorage.getItem("korvel-wifi-offline-queue")))!),
    ).toEqual([]);
    await page.unroute("**/api/wifi/mutate");
    const pull = await cyclePrincipal();
    expect(pull.mutations.map((m) => m.record?.site_client)).toEqual([
      "Hors ligne 1",
      "Pendant le rejeu",
    ]);
    expect(new Set(mutationsTirees.map((m) => m.op_uuid)).size).toBe(mutationsTirees.length);
  }, 120_000);

  it("a stale edit meets a 409, the conflict dialog keeps the local version on the principal", async () => {
    const page = telephoneAwa;
    await page.locator("tr", { hasText: "Pendant le rejeu" }).waitFor();
    // The principal changes the record meanwhile; the phone has not refreshed yet.
    await page.route("**/api/wifi/snapshot", (route) => route.abort("internetdisconnected"));
    const courant = tables.contrats_nettoyage![0]!;
    tables.contrats_nettoyage![0] = {
      ...courant,
      site_client: "Changé au bureau",
      version_enregistrement: Number(courant.version_enregistrement) + 3,
    };
    await commande("maj_snapshot_wifi", { snapshotJson: instantane() });
    await modifierSiteTelephone(page, "CTR-A-001", "Ma version téléphone");
    const dialogue = page.getByRole("dialog", { name: "Résolution de conflit de synchronisation" });
    await dialogue.getByText("Conflit Wi-Fi (HTTP 409)").waitFor();
    await capture(page, "telephone-conflit");
    await page.unroute("**/api/wifi/snapshot");
    await dialogue.getByRole("button", { name: "Garder ma version locale" }).click();
    await dialogue.waitFor({ state: "detached" });
    const pull = await cyclePrincipal();
    expect(pull.mutations).toHaveLength(1);
    expect(pull.mutations[0]!.record).toMatchObject({ site_client: "Ma version téléphone" });
    expect(tables.contrats_nettoyage![0]).toMatchObject({ site_client: "Ma version téléphone" });
  }, 120_000);

  it("a reader is read-only and the server refuses its change with 403", async () => {
    const page = await telephone();
    await connecterTelephone(page, "leo", "333333");
    expect(await bandeau(page).textContent()).toContain("Léo Mavoungou (Lecteur)");
    await ouvrirModule(page, CONTRATS);
    await page.getByText(/· Lecture seule/).waitFor();
    expect(await page.getByRole("button", { name: /^Nouveau/ }).count()).toBe(0);
    const r = await page.evaluate(async () => {
      const reponse = await fetch("/api/wifi/mutate", {
        method: "POST",
        headers: {
          authorization: `Bearer ${sessionStorage.getItem("korvel-wifi-secondary-token")}`,
          "content-type": "application/json",
        },
        body: JSON.stringify({
          op_uuid: "x-1",
          type: "upsert",
          table: "contrats_nettoyage",
          record: { id: "z" },
        }),
      });
      return { statut: reponse.status, corps: await reponse.json() };
    });
    expect(r).toEqual({
      statut: 403,
      corps: { ok: false, erreur: "Rôle Lecteur : accès strictement en lecture seule." },
    });
  }, 120_000);

  it("revoked by the principal, the phone is back on the join screen within 4 seconds", async () => {
    const page = telephoneAwa;
    const jeton = await page.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token"));
    const debut = Date.now();
    await commande("revoquer_session_wifi", { token: jeton });
    await page.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor({ timeout: 6000 });
    expect(Date.now() - debut).toBeLessThan(5000);
    await page.locator(".ligne-erreur", { hasText: /révoquée|expirée/ }).waitFor();
    expect(
      await page.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
    ).toBeNull();
  }, 60_000);

  it("a tab hidden for 6 minutes signs out; the queue survives and is replayed after the next sign-in", async () => {
    const page = await telephone();
    await page.clock.install();
    await connecterTelephone(page, "awa", "258147", "perso-awa");
    await ouvrirModule(page, CONTRATS);
    await page.route("**/api/wifi/**", (route) => route.abort("internetdisconnected"));
    await modifierSiteTelephone(page, "CTR-A-001", "Avant la pause");
    await expect.poll(() => bandeau(page).textContent()).toContain("· 1 opération(s) en attente");
    const visibilite = (etat: "hidden" | "visible") =>
      page.evaluate((e) => {
        Object.defineProperty(document, "visibilityState", { value: e, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }, etat);
    await visibilite("hidden");
    await page.clock.fastForward("06:00");
    await visibilite("visible");
    await page.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor();
    await page
      .locator(".ligne-erreur", {
        hasText: /Session Wi-Fi (fermée|expirée) après 5 minutes d'inactivité\./,
      })
      .waitFor();
    expect(await page.evaluate(() => localStorage.getItem("korvel-wifi-offline-queue"))).toContain(
      "Avant la pause",
    );
    await page.unroute("**/api/wifi/**");
    await page.getByRole("tab", { name: "Connexion directe" }).click();
    await page.getByLabel("Identifiant collaborateur *").fill("awa");
    await page.getByLabel("Mot de passe personnel *").fill("perso-awa");
    await page.getByLabel("Code PIN personnel à 6 chiffres *").fill("258147");
    await page.getByRole("button", { name: "Se connecter à l'équipe" }).click();
    await bandeau(page).waitFor({ timeout: 60_000 });
    await page.clock.fastForward(5000);
    await expect
      .poll(() => bandeau(page).textContent(), { timeout: 15_000 })
      .not.toContain("en attente");
    const pull = await cyclePrincipal();
    expect(pull.mutations.map((m) => m.record?.site_client)).toEqual(["Avant la pause"]);
  }, 180_000);
});

describe("the principal in browser mode", () => {
  it("is a principal: its own page shows the first-start screen, not the join screen", async () => {
    const page = await banc.profil(BUREAU);
    await premierDemarrage(page, { structure: "Net Pro Brazza" });
    expect(await page.locator(".bandeau-wifi").count()).toBe(0);
  }, 60_000);
});
