// A first-access sign-in on a phone (four PBKDF2-HMAC-SHA-256 at 600 000
// iterations: the initial PIN and password, the new PIN and password) on the
// insecure page a phone really gets (http://equipe.test:47820, no WebCrypto)
// against the same sign-in on a secure page (http://127.0.0.1:47820, WebCrypto),
// in the real application, in one run, interleaved. Build first:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/connexion.bench.ts
import { pbkdf2Sync, randomBytes } from "node:crypto";
import { expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { commandeHote, demarrerHote, lancerChromium, TELEPHONE } from "../../tests/support/hote";
import { ms, rapporter } from "../mesure";

const ESSAIS = 3;
const PORT = 47820;

const hacher = (secret: string, sel: string) =>
  pbkdf2Sync(secret, Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString("hex");

/** One first-access sign-in: milliseconds from the submit to the signed-in banner. */
async function premierAcces(navigateur: Browser, origine: string, identifiant: string) {
  const contexte = await navigateur.newContext({ viewport: TELEPHONE });
  const page = await contexte.newPage();
  await page.goto(`${origine}/`);
  const securise = await page.evaluate(() => typeof crypto.subtle === "object");
  await page.getByRole("tab", { name: "Connexion directe" }).click();
  await page.getByLabel("Identifiant collaborateur *").fill(identifiant);
  await page.getByLabel("Code PIN personnel à 6 chiffres *").fill("111111");
  await page.getByRole("button", { name: "Se connecter à l'équipe" }).click();
  await page.getByText("Premier accès détecté", { exact: false }).waitFor();
  await page.getByLabel("Mot de passe initial (remis par le Propriétaire) *").fill("initial1");
  await page.getByLabel("Nouveau mot de passe personnel (6+ car.) *").fill("perso-123");
  await page.getByLabel("Confirmer le nouveau mot de passe *").fill("perso-123");
  await page.getByLabel("Nouveau PIN (6 chiffres) *").fill("222222");
  await page.getByLabel("Confirmer le nouveau PIN *").fill("222222");
  const bouton = page.getByRole("button", {
    name: "Enregistrer mes accès et ouvrir l'application",
  });
  // The page must stay responsive while hashing: count frames during the sign-in.
  await page.evaluate(() => {
    const w = window as unknown as { __images: number; __fin: boolean };
    w.__images = 0;
    w.__fin = false;
    const image = () => {
      w.__images++;
      if (!w.__fin) requestAnimationFrame(image);
    };
    requestAnimationFrame(image);
  });
  const debut = Date.now();
  await bouton.click();
  await page.locator(".bandeau-wifi").waitFor({ timeout: 300_000 });
  const duree = Date.now() - debut;
  const images = await page.evaluate(() => {
    const w = window as unknown as { __images: number; __fin: boolean };
    w.__fin = true;
    return w.__images;
  });
  await contexte.close();
  return { duree, securise, images };
}

it("first-access sign-in: insecure page (WebAssembly in workers) against WebCrypto", async () => {
  const comptes = [];
  for (let i = 0; i < 2 * (ESSAIS + 1); i++) {
    const sel = randomBytes(16).toString("hex");
    comptes.push({
      id: `c-${i}`,
      identifiant: `collab${i}`,
      nom_complet: `Collaborateur ${i}`,
      role: "operateur",
      sel_hex: sel,
      pin_hash_hex: hacher("111111", sel),
      mot_de_passe_hash_hex: hacher("initial1", sel),
      actif: true,
      premier_acces: true,
    });
  }
  const hote = await demarrerHote();
  const navigateur = await lancerChromium([`--host-resolver-rules=MAP equipe.test 127.0.0.1`]);
  try {
    await commandeHote(hote, "demarrer_serveur_wifi", {
      port: PORT,
      snapshotJson: JSON.stringify({ comptes, tables: {}, structure: {} }),
    });
    const insecure: number[] = [];
    const secure: number[] = [];
    const images: number[] = [];
    let n = 0;
    for (let essai = 0; essai <= ESSAIS; essai++) {
      // Interleaved; the first pair warms the browser up and is not counted.
      const a = await premierAcces(navigateur, `http://equipe.test:${PORT}`, `collab${n++}`);
      const b = await premierAcces(navigateur, `http://127.0.0.1:${PORT}`, `collab${n++}`);
      expect(a.securise).toBe(false);
      expect(b.securise).toBe(true);
      if (essai === 0) continue;
      insecure.push(a.duree);
      secure.push(b.duree);
      images.push(a.images);
    }
    const meilleur = (l: number[]) => Math.min(...l);
    rapporter(`First-access sign-in on a phone, 4 × PBKDF2 600 000 (best of ${ESSAIS})`, [
      ["reference: secure page (WebCrypto)", ms(meilleur(secure))],
      ["measured: insecure page (WebAssembly, workers)", ms(meilleur(insecure))],
      ["ratio insecure / secure (target <= 2)", (meilleur(insecure) / meilleur(secure)).toFixed(2)],
      ["frames drawn during the insecure sign-ins", images.join(", ")],
    ]);
  } finally {
    await navigateur.close();
    await hote.arreter();
  }
});
