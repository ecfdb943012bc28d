// A phone's change the principal could not take: the team server answers 503
// while the bodies of changes in flight fill their budget (changes of the
// largest size, dripped a byte a second on a live session). The phone keeps
// the change, says why it waits without calling the Wi-Fi down, and once the
// server is sound again the change reaches the principal's database once,
// journalled by the collaborator. The principal is the real application in
// Chromium on the host in browser mode, the phone a Chromium page at
// http://equipe.test:47820.
import { connect, type Socket } from "node:net";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU } from "../support/hote";
import {
  MESSAGE_ENVOI_DIFFERE,
  MESSAGE_FILE_RETENUE,
  MESSAGE_LECTURE_RETENUE,
} from "../../ui/team/reponses";
import { capture, premierDemarrage, semerComptes } from "./outils";
import { lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { CONTRAT_SEME } from "./banc";
import {
  bancEquipe,
  bandeau,
  connecterTelephone,
  messageEspace,
  modifierSiteTelephone,
  partagerWifi,
} from "./telephone";

const T = "contrats_nettoyage";
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
const PORT_EQUIPE = 47820;
/** The largest change body, and what the server holds of them at once. */
const CORPS_MAX = 4 * 1024 * 1024;
const BUDGET_CORPS = 64 * 1024 * 1024;

const banc = bancEquipe();
let principal: Page;
let telephone: Page;
const lents: Socket[] = [];

beforeAll(async () => {
  principal = await banc.profil(BUREAU);
  await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
  await semerComptes(principal, [
    { identifiant: "tel0", nom_complet: "Téléphone 0", role: "gestionnaire", pin: "111111" },
  ]);
  await semerEnregistrements(principal, T, [{ ...CONTRAT_SEME, id: "ctr-bureau" }]);
  await partagerWifi(principal);
  telephone = await banc.telephone();
  await connecterTelephone(telephone, "tel0", "111111");
}, 120_000);

afterEach(() => {
  for (const s of lents.splice(0)) s.destroy();
});

/** A change of the largest size whose body comes a byte a second: the server keeps reading it. */
function corpsLent(jeton: string): Socket {
  const s = connect(PORT_EQUIPE, "127.0.0.1");
  s.on("error", () => undefined);
  s.write(
    `POST /api/wifi/mutate HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${jeton}\r\n` +
      `Content-Length: ${CORPS_MAX}\r\n\r\n{`,
  );
  const goutte = setInterval(() => s.write(" "), 1000);
  s.on("close", () => clearInterval(goutte));
  return s;
}

/** Whether a small change on the session is answered 503: the budget is spent. */
async function budgetEpuise(jeton: string) {
  const r = await fetch(`http://127.0.0.1:${PORT_EQUIPE}/api/wifi/mutate`, {
    method: "POST",
    headers: { authorization: `Bearer ${jeton}`, "content-type": "application/json" },
    body: "{}",
  });
  await r.text();
  return r.status === 503;
}

type Entree = { utilisateur: string; action: string; cible: string };

describe("a change the principal could not take", () => {
  it("stays on the phone while the server answers 503, then reaches the principal once", async () => {
    const jeton = await telephone.evaluate(() =>
      sessionStorage.getItem("korvel-wifi-secondary-token"),
    );
    expect(jeton).toMatch(/^[0-9a-f]{64}$/);
    for (let i = 0; i < BUDGET_CORPS / CORPS_MAX; i++) lents.push(corpsLent(jeton!));
    await expect.poll(() => budgetEpuise(jeton!), { timeout: 10_000 }).toBe(true);

    await ouvrirModule(telephone, CONTRATS);
    await modifierSiteTelephone(telephone, CONTRAT_SEME.code_contrat, "Gardé pendant la panne");
    await expect.poll(() => messageEspace(telephone).textContent()).toBe(MESSAGE_ENVOI_DIFFERE);
    // The network works: the banner says why the change waits, not "offline".
    await expect.poll(() => bandeau(telephone).textContent()).toContain(MESSAGE_FILE_RETENUE);
    const texte = await bandeau(telephone).textContent();
    expect(texte).toContain("Connecté au Wi-Fi équipe");
    expect(texte).toContain("· 1 opération(s) en attente");
    expect(await bandeau(telephone).getAttribute("data-en-ligne")).toBe("true");
    await telephone.locator("tr", { hasText: "Gardé pendant la panne" }).waitFor();
    expect(
      await telephone.evaluate(() => localStorage.getItem("korvel-wifi-offline-queue")),
    ).toContain("Gardé pendant la panne");
    await capture(telephone, "telephone-panne-gardee");
    // Still kept after the server's Retry-After and another refusal.
    await expect.poll(() => budgetEpuise(jeton!)).toBe(true);
    expect((await lireBase(principal, T)).lignes[0]).toMatchObject({
      site_client: CONTRAT_SEME.site_client,
    });

    // The slow senders go: the budget comes back, the phone sends again.
    for (const s of lents.splice(0)) s.destroy();
    await expect
      .poll(
        async () =>
          (await lireBase(principal, T)).lignes.find((l) => l.id === "ctr-bureau")?.site_client,
        { timeout: 30_000, interval: 500 },
      )
      .toBe("Gardé pendant la panne");
    await expect
      .poll(() => bandeau(telephone).textContent(), { timeout: 15_000 })
      .not.toContain("en attente");
    expect(await bandeau(telephone).textContent()).not.toContain(MESSAGE_FILE_RETENUE);
    // The workspace no longer says the change is kept: it went.
    await expect.poll(() => messageEspace(telephone).count()).toBe(0);
    await telephone.locator("tr", { hasText: "Gardé pendant la panne" }).waitFor();
    const { lignes, journal } = (await lireBase(principal, T)) as {
      lignes: Record<string, unknown>[];
      journal: Entree[];
    };
    expect(lignes.find((l) => l.id === "ctr-bureau")).toMatchObject({ version_enregistrement: 2 });
    expect(
      journal
        .filter((e) => e.cible === `${T}:ctr-bureau` && e.utilisateur === "tel0")
        .map((e) => e.action),
    ).toEqual(["MODIFICATION"]);
    await capture(telephone, "telephone-panne-envoyee");
  }, 120_000);

  it.each([
    ["a server failure", { status: 503, body: "", headers: { "retry-after": "5" } }],
    ["a proxy's page", { status: 200, body: "<html>Portail</html>", contentType: "text/html" }],
    ["no network", null],
  ] as const)(
    "a phone reloaded while the principal gives %s keeps its session and opens it once the principal answers",
    async (cas, reponse) => {
      const jeton = await telephone.evaluate(() =>
        sessionStorage.getItem("korvel-wifi-secondary-token"),
      );
      expect(jeton).toMatch(/^[0-9a-f]{64}$/);
      await telephone.route("**/api/wifi/snapshot*", (route) =>
        reponse === null ? route.abort("connectionrefused") : route.fulfill(reponse),
      );
      // Signed in, the next refresh fails: offline, and the banner names the principal
      // when it answered, the network when nothing did.
      await expect
        .poll(() => bandeau(telephone).getAttribute("data-en-ligne"), { timeout: 15_000 })
        .toBe("false");
      const texte = await bandeau(telephone).textContent();
      expect(texte).toContain("Hors ligne (brouillons locaux actifs)");
      if (reponse === null) expect(texte).not.toContain(MESSAGE_LECTURE_RETENUE);
      else expect(texte).toContain(MESSAGE_LECTURE_RETENUE);
      if (cas === "a server failure") {
        await capture(telephone, "telephone-lecture-en-echec");
        // the same banner on a computer's screen
        await telephone.setViewportSize({ width: 1280, height: 800 });
        await capture(telephone, "navigateur-lecture-en-echec");
        await telephone.setViewportSize({ width: 390, height: 844 });
      }
      await telephone.reload();
      const message = telephone.getByText("Réseau Wi-Fi temporairement inaccessible.");
      await message.waitFor();
      expect(
        await telephone.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
      ).toBe(jeton);
      if (cas === "a server failure") await capture(telephone, "telephone-reprise-en-attente");
      // The principal answers again: the session opens by itself, with the same token.
      await telephone.unroute("**/api/wifi/snapshot*");
      await bandeau(telephone).waitFor({ timeout: 15_000 });
      expect(await bandeau(telephone).textContent()).toContain("Connecté au Wi-Fi équipe");
      expect(
        await telephone.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
      ).toBe(jeton);
    },
    60_000,
  );

  it("a phone waiting on the join screen with its token shows the server's words once the server ends the session", async () => {
    await telephone.route("**/api/wifi/snapshot*", (route) =>
      route.fulfill({ status: 503, body: "" }),
    );
    await telephone.reload();
    await telephone.getByText("Réseau Wi-Fi temporairement inaccessible.").waitFor();
    await telephone.unroute("**/api/wifi/snapshot*");
    await telephone.route("**/api/wifi/snapshot*", (route) =>
      route.fulfill({
        status: 401,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, erreur: "Session révoquée par le Propriétaire." }),
      }),
    );
    await telephone.getByText("Session révoquée par le Propriétaire.").waitFor({ timeout: 15_000 });
    expect(
      await telephone.evaluate(() => sessionStorage.getItem("korvel-wifi-secondary-token")),
    ).toBeNull();
    expect(await telephone.getByText("Réseau Wi-Fi temporairement inaccessible.").count()).toBe(0);
    await telephone.unroute("**/api/wifi/snapshot*");
  }, 60_000);
});
