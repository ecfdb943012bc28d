// A scripted phone for the team tests: real HTTP to the team server on
// 127.0.0.1:47820, credentials hashed as a secondary device hashes them.
import { pbkdf2Sync, randomBytes, randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { stockageMemoire } from "../../ui/platform/stockage";
import type { Conflit } from "../../ui/sync/conflits";
import { ClientSecondaire, type DemandeConnexion, type Recuperer } from "../../ui/team/secondaire";

export const SERVEUR_EQUIPE = "http://127.0.0.1:47820";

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
  const login = await appelEquipe("/api/wifi/login", {
    identifiant: p.identifiant,
    pin_hash_hex: hacherSecret(p.pin, sel),
    mot_de_passe_hash_hex: hacherSecret(p.motDePasse, sel),
    code_invite: p.code,
    nouveau_sel_hex: nouveau,
    nouveau_pin_hash_hex: hacherSecret("654321", nouveau),
    nouveau_mdp_hash_hex: hacherSecret(`${p.motDePasse}-perso`, nouveau),
    device_label: p.appareil,
  });
  return { rejoindre, login, jeton: String(login.corps.token ?? "") };
}
