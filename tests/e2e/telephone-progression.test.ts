// What a phone shows while it hashes a first access's credentials: "Vérification
// du code…" and a progress bar that moves round by round as the four PBKDF2 of
// the insecure page (WebAssembly in workers) advance, full while the team
// server checks them, gone once signed in. The phone is a Chromium page at
// http://equipe.test:47820 against the real team server of the host.
import { randomBytes } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import { commandeHote } from "../support/hote";
import { capture } from "./outils";
import {
  bancEquipe,
  bandeau,
  hacherSecret,
  ORIGINE_TELEPHONE,
  remplirPremierAcces,
} from "./telephone";

const CODE = "482915";
const banc = bancEquipe();

beforeAll(async () => {
  const sel = randomBytes(16).toString("hex");
  await commandeHote(banc.hote, "demarrer_serveur_wifi", {
    port: 47820,
    snapshotJson: JSON.stringify({
      app_nom: "KORVEL Lustrado",
      app_version: "1.0.1",
      identifiant_paquet: "com.korvel.lustrado",
      structure: { nomOrganisme: "Net Éclat SARL" },
      comptes: [
        {
          id: "c-ines",
          identifiant: "ines",
          nom_affiche: "ines",
          nom_complet: "Inès Loemba",
          role: "operateur",
          sel_hex: sel,
          pin_hash_hex: hacherSecret("111111", sel),
          mot_de_passe_hash_hex: hacherSecret("initial1", sel),
          actif: true,
          premier_acces: true,
        },
      ],
      invitations: [
        {
          code: CODE,
          collaborateur_id: "c-ines",
          identifiant: "ines",
          statut: "active",
          expire_le_ms: Date.now() + 15 * 60_000,
        },
      ],
      tables: {},
      tombstones: [],
    }),
  });
}, 120_000);

describe("a phone's first access", () => {
  it("shows « Vérification du code… » with a bar that moves while its credentials are hashed", async () => {
    const page = await banc.telephone();
    // every value the bar takes, as the page draws it
    await page.context().addInitScript(() => {
      const w = window as unknown as { __barre: { valeur: number; max: number; texte: string }[] };
      w.__barre = [];
      const noter = () => {
        const p = document.querySelector<HTMLProgressElement>(".barre-progression progress");
        if (!p) return;
        const texte = p.parentElement?.textContent ?? "";
        const dernier = w.__barre.at(-1);
        if (!dernier || dernier.valeur !== p.value || dernier.max !== p.max)
          w.__barre.push({ valeur: p.value, max: p.max, texte });
      };
      new MutationObserver(noter).observe(document, {
        subtree: true,
        childList: true,
        attributes: true,
      });
    });
    await page.goto(`${ORIGINE_TELEPHONE}/rejoindre-equipe?invite=${CODE}`);
    await page.getByRole("button", { name: "Valider le code d'invitation" }).click();
    await remplirPremierAcces(page, {
      motDePasse: "initial1",
      pin: "111111",
      nouveauMotDePasse: "perso-ines",
      nouveauPin: "258147",
    });
    // the server's check is held until the bar, full, has been looked at
    let relacher: () => void = () => undefined;
    const retenue = new Promise<void>((ok) => (relacher = ok));
    await page.route("**/api/wifi/login", async (route) => {
      await retenue;
      await route.continue();
    });
    await page
      .getByRole("button", { name: "Enregistrer mes accès et ouvrir l'application" })
      .click();
    const barre = page.getByRole("progressbar", { name: "Vérification du code…" });
    await expect.poll(() => barre.getAttribute("value")).toBe(String(4 * 600_000));
    await page.getByRole("status").filter({ hasText: "Vérification du code…" }).waitFor();
    await capture(page, "telephone-verification-code");
    relacher();
    await bandeau(page).waitFor({ timeout: 60_000 });
    expect(await page.locator(".barre-progression").count()).toBe(0);

    const vues = await page.evaluate(
      () =>
        (window as unknown as { __barre: { valeur: number; max: number; texte: string }[] })
          .__barre,
    );
    // four hashes of 600 000 iterations, told in rounds: many steps, always forward
    expect(vues.every((v) => v.max === 4 * 600_000 && v.texte === "Vérification du code…")).toBe(
      true,
    );
    const entre = vues.filter((v) => v.valeur > 0 && v.valeur < v.max);
    expect(entre.length).toBeGreaterThanOrEqual(10);
    expect(vues.every((v, i) => i === 0 || v.valeur > vues[i - 1]!.valeur)).toBe(true);
    expect(vues.at(-1)!.valeur).toBe(4 * 600_000);
  }, 120_000);
});
