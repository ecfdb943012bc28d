// A scripted phone for the team tests: real HTTP to the team server on
// 127.0.0.1:47820, credentials hashed as a secondary device hashes them.
import { pbkdf2Sync, randomBytes } from "node:crypto";
import type { Page } from "playwright-core";

export const SERVEUR_EQUIPE = "http://127.0.0.1:47820";

/** The phone's Wi-Fi banner and the workspace's message line. */
export const bandeau = (page: Page) => page.locator(".bandeau-wifi");
export const messageEspace = (page: Page) => page.locator(".esp-message span");

export const hacherSecret = (secret: string, sel: string) =>
  pbkdf2Sync(secret, Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString("hex");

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
