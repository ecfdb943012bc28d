import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUREAU, TELEPHONE } from "../support/hote";
import { bancE2e } from "./banc";

const banc = bancE2e();

describe("browser mode", () => {
  it("prints its address with a 128-bit secret", () => {
    expect(banc.hote.adresse).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/#secret=[0-9a-f]{32}$/);
  });

  it.each([
    ["bureau", BUREAU],
    ["téléphone", TELEPHONE],
  ])(
    "loads the interface (%s) and removes the secret from the address bar",
    async (_nom, taille) => {
      const page = await banc.profil(taille);
      await expect.poll(() => page.locator("h1").textContent()).toBe("KORVEL Lustrado");
      expect(await page.title()).toBe("KORVEL Lustrado — Application hors ligne KORVEL");
      expect(await page.locator("[data-genre-hote]").getAttribute("data-genre-hote")).toBe(
        "navigateur",
      );
      expect(page.url()).not.toContain("secret");
      await page.close();
    },
  );

  it("runs a host command from the page: a real file is written under Documents", async () => {
    const page = await banc.profil(BUREAU);
    await page.waitForSelector("[data-genre-hote]");
    const contenu = Buffer.from("Relevé de caisse — décembre").toString("base64");
    const chemin = await page.evaluate(async (b64) => {
      // The bridge keeps the secret of this run in session storage.
      const secret = sessionStorage.getItem("korvel-secret-hote") ?? "";
      const r = await fetch("/__hote/invoquer", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvel-Secret": secret },
        body: JSON.stringify({
          commande: "enregistrer_fichier_local",
          args: {
            dossierApp: "KORVEL Lustrado",
            nomFichier: "Caisse été.txt",
            contenuBase64: b64,
            ouvrirApres: false,
          },
        }),
      });
      return r.json();
    }, contenu);
    const attendu = join(banc.hote.profil, "Documents", "KORVEL Lustrado", "Caisse _t_.txt");
    expect(chemin).toEqual({ ok: true, resultat: attendu });
    expect(existsSync(attendu)).toBe(true);
    expect(readFileSync(attendu, "utf8")).toBe("Relevé de caisse — décembre");
    await page.close();
  });

  it("keeps the secret across a reload and refuses commands without it", async () => {
    const page = await banc.profil(BUREAU);
    await page.waitForSelector("[data-genre-hote]");
    await page.reload();
    await page.waitForSelector("[data-genre-hote]");
    expect(await page.locator("[data-genre-hote]").getAttribute("data-genre-hote")).toBe(
      "navigateur",
    );
    const statut = await page.evaluate(async () => {
      const r = await fetch("/__hote/invoquer", { method: "POST", body: "{}" });
      return r.status;
    });
    expect(statut).toBe(403);
    await page.close();
  });

  it("a second start on the same port fails in French with exit code 1", async () => {
    const { spawnSync } = await import("node:child_process");
    const { EXECUTABLE } = await import("../support/hote");
    const r = spawnSync(EXECUTABLE, ["--navigateur", "--port", String(banc.hote.port)], {
      encoding: "utf8",
      timeout: 10_000,
    });
    expect(r.status).toBe(1);
    expect(r.stderr).toContain(`Impossible d'ouvrir le port ${banc.hote.port}`);
  });
});
