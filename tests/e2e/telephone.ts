// A scripted phone for the team tests: real HTTP to the team server on
// 127.0.0.1:47820, credentials hashed as a secondary device hashes them.
import { pbkdf2Sync, randomBytes, randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { preuveConnexion } from "../../ui/platform/crypto";
import { stockageMemoire } from "../../ui/platform/stockage";
import type { Conflit } from "../../ui/sync/conflits";
import { ClientSecondaire, type DemandeConnexion } from "../../ui/team/secondaire";
import type { Recuperer } from "../../ui/team/sessionEquipe";
import { bancE2e } from "./banc";
import { champ } from "./espace-outils";
import { allerEquipe } from "./outils";

export const SERVEUR_EQUIPE = "http://127.0.0.1:47820";
/** The team server under the name the office network gives the principal (Chromium maps it to 127.0.0.1). */
export const ORIGINE_TELEPHONE = "http://equipe.test:47820";

/** The bench of a file with phones: Chromium resolves equipe.test to 127.0.0.1. */
export const bancEquipe = () =>
  bancE2e({ chromium: ["--host-resolver-rules=MAP equipe.test 127.0.0.1"] });

/** The phone's Wi-Fi banner and the workspace's message line. */
export const bandeau = (page: Page) => page.locator(".bandeau-wifi");
export const messageEspace = (page: Page) => page.locator(".esp-message span");

export const hacherSecret = (secret: string, sel: string) =>
  pbkdf2Sync(secret, Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString("hex");

/**
 * The secondary client of a phone, run in Node against the team server, with
 * storage in memory; `sel` is the account's salt (also the one a first access
 * would choose).
 */
export function clientNode(
  sel: string,
  recuperer: Recuperer = (url, init) => fetch(url, init),
  surConflits: (l: Conflit[]) => void = () => undefined,
) {
  return new ClientSecondaire({
    recuperer,
    origine: SERVEUR_EQUIPE,
    session: stockageMemoire(),
    local: stockageMemoire(),
    horloge: () => Date.now(),
    uuid: () => randomUUID(),
    hacher: async (secret, s) => hacherSecret(secret, s),
    creerSel: () => sel,
    surEtat: () => undefined,
    surConflits,
    surFinSession: () => undefined,
  });
}

/** A sign-in with a PIN only, as an account already personalised makes it. */
export const connexionPin = (identifiant: string, sel: string, pin: string): DemandeConnexion => ({
  identifiant,
  sel,
  pin,
  motDePasse: "",
  codeInvite: "",
  nouveauPin: "",
  nouveauMotDePasse: "",
  libelleAppareil: "Navigateur collaborateur",
});

/** GET without a body, POST with one; the token as a bearer. */
export async function appelEquipe(chemin: string, corps?: unknown, jeton?: string) {
  const r = await fetch(SERVEUR_EQUIPE + chemin, {
    method: corps === undefined ? "GET" : "POST",
    headers: {
      "content-type": "application/json",
      ...(jeton ? { authorization: `Bearer ${jeton}` } : {}),
    },
    body: corps === undefined ? undefined : JSON.stringify(corps),
  });
  return { statut: r.status, corps: (await r.json()) as Record<string, unknown> };
}

export interface PremierAcces {
  code: string;
  identifiant: string;
  pin: string;
  motDePasse: string;
  appareil: string;
}

/** Joins with the invitation code, then signs in for the first time with new credentials. */
export async function rejoindreEtConnecter(p: PremierAcces) {
  const rejoindre = await appelEquipe("/api/wifi/rejoindre", { code: p.code });
  if (rejoindre.statut !== 200) return { rejoindre, login: null, jeton: "" };
  const sel = String(rejoindre.corps.sel_hex);
  const nouveau = randomBytes(16).toString("hex");
  const indices = await appelEquipe(
    `/api/wifi/salt?identifiant=${encodeURIComponent(p.identifiant)}`,
  );
  const defi = String(indices.corps.defi ?? "");
  const login = await appelEquipe("/api/wifi/login", {
    identifiant: p.identifiant,
    defi,
    preuve_pin: preuveConnexion(hacherSecret(p.pin, sel), "pin", defi, p.identifiant),
    preuve_mot_de_passe: preuveConnexion(
      hacherSecret(p.motDePasse, sel),
      "mot_de_passe",
      defi,
      p.identifiant,
    ),
    code_invite: p.code,
    nouveau_sel_hex: nouveau,
    nouveau_pin_hash_hex: hacherSecret("654321", nouveau),
    nouveau_mdp_hash_hex: hacherSecret(`${p.motDePasse}-perso`, nouveau),
    device_label: p.appareil,
  });
  return { rejoindre, login, jeton: String(login.corps.token ?? "") };
}

/** The owner starts the sharing from the team screen. */
export async function partagerWifi(principal: Page) {
  await allerEquipe(principal);
  await principal.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
  await principal
    .locator(".eq-badge", { hasText: /^Actif · http:\/\/127\.0\.0\.1:47820$/ })
    .waitFor();
}

/** Signs a phone page in from the join screen's direct sign-in tab. */
export async function connecterTelephone(
  page: Page,
  identifiant: string,
  pin: string,
  motDePasse?: string,
) {
  await page.goto(`${ORIGINE_TELEPHONE}/`);
  await page.getByRole("tab", { name: "Connexion directe" }).click();
  await page.getByLabel("Identifiant collaborateur *").fill(identifiant);
  if (motDePasse !== undefined) await page.getByLabel("Mot de passe personnel *").fill(motDePasse);
  await page.getByLabel("Code PIN personnel à 6 chiffres *").fill(pin);
  await page.getByRole("button", { name: "Se connecter à l'équipe" }).click();
  await bandeau(page).waitFor({ timeout: 60_000 });
}

/** Edits a contract's site from the phone list's row action sheet. */
export async function modifierSiteTelephone(page: Page, code: string, site: string) {
  await page
    .locator("tr", { hasText: code })
    .getByRole("button", { name: "Actions de la ligne" })
    .click();
  await page.getByRole("dialog", { name: code }).getByRole("button", { name: "Modifier" }).click();
  await champ(page, "site_client").fill(site);
  await page.getByRole("button", { name: "Mettre à jour" }).click();
}

/** Edits a contract's site from the principal's open list, until the list shows it saved. */
export async function modifierSiteBureau(page: Page, code: string, site: string) {
  await page
    .locator("tr", { hasText: code })
    .getByRole("button", { name: "Modifier", exact: true })
    .click();
  await champ(page, "site_client").fill(site);
  await page.getByRole("button", { name: "Mettre à jour" }).click();
  await page.locator("tr", { hasText: site }).waitFor();
}

/**
 * Makes the team server look, to this page, like one without checkpoints:
 * `depuis` and If-None-Match are taken off the snapshot requests and the ETag
 * off the answers. `vues` gets each request's query as the page sent it.
 * Only Chromium maps equipe.test, so the request is sent to 127.0.0.1.
 */
export async function serveurSansPoints(page: Page, vues: string[] = []) {
  await page.route("**/api/wifi/snapshot*", async (route) => {
    const url = new URL(route.request().url());
    vues.push(url.search);
    const { "if-none-match": _point, ...entetes } = route.request().headers();
    const reponse = await route.fetch({
      url: `http://127.0.0.1:${url.port}${url.pathname}`,
      headers: entetes,
    });
    const { etag: _etiquette, ...sansEtiquette } = reponse.headers();
    await route.fulfill({ response: reponse, headers: sansEtiquette });
  });
}

/** Fills the first-access form of the join screen (initial credentials, then the new ones). */
export async function remplirPremierAcces(
  page: Page,
  s: { motDePasse: string; pin: string; nouveauMotDePasse: string; nouveauPin: string },
) {
  await page.getByLabel("Mot de passe initial (remis par le Propriétaire) *").fill(s.motDePasse);
  await page.getByLabel("Code PIN initial à 6 chiffres *").fill(s.pin);
  await page.getByLabel("Nouveau mot de passe personnel (6+ car.) *").fill(s.nouveauMotDePasse);
  await page.getByLabel("Confirmer le nouveau mot de passe *").fill(s.nouveauMotDePasse);
  await page.getByLabel("Nouveau PIN (6 chiffres) *").fill(s.nouveauPin);
  await page.getByLabel("Confirmer le nouveau PIN *").fill(s.nouveauPin);
}

/**
 * The owner invites a collaborator from the team screen (sharing already on);
 * the phone opens the link under the office network's name, joins and
 * personalises its access (new PIN 258147), and ends on the home screen.
 */
export async function inviterTelephone(
  principal: Page,
  telephone: Page,
  c: { nom: string; identifiant: string; motDePasse: string; pin: string },
) {
  await allerEquipe(principal);
  await principal.getByLabel("Nom complet *").fill(c.nom);
  await principal.getByLabel("Identifiant *").fill(c.identifiant);
  await principal.getByLabel("Mot de passe *").fill(c.motDePasse);
  await principal.getByLabel("PIN (6 chiffres) *").fill(c.pin);
  await principal.getByRole("button", { name: "Créer collaborateur & invitation 15 min" }).click();
  const affiche = principal.locator(".eq-lien");
  await affiche.waitFor();
  const lien = new URL(/^Lien exact : (\S+)$/.exec((await affiche.textContent())!)![1]!);
  await telephone.goto(`${ORIGINE_TELEPHONE}${lien.pathname}${lien.search}`);
  await telephone.getByRole("button", { name: "Valider le code d'invitation" }).click();
  await remplirPremierAcces(telephone, {
    motDePasse: c.motDePasse,
    pin: c.pin,
    nouveauMotDePasse: `${c.motDePasse}-perso`,
    nouveauPin: "258147",
  });
  await telephone
    .getByRole("button", { name: "Enregistrer mes accès et ouvrir l'application" })
    .click();
  await bandeau(telephone).waitFor({ timeout: 30_000 });
}
