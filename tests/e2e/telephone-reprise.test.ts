// A phone reading the principal's data by checkpoint (304 when nothing
// changed, only the changes since otherwise) across a restart of the
// principal. The principal is the real application in Chromium on the host in
// browser mode, sharing from its team screen; the phone is the real page of
// the team server at http://equipe.test:47820 at phone size. The host is
// stopped and started again on its port with its profile between two reads:
// the phone's checkpoint names a run the server no longer knows, so it reads
// the whole snapshot once, then changes again; nothing is missed and nothing
// is applied twice. A server that knows no checkpoint (no ETag, `depuis`
// ignored) is read whole every time.
import { describe, expect, it } from "vitest";
import type { Page, Response } from "playwright-core";
import { BUREAU } from "../support/hote";
import { CONTRAT_SEME } from "./banc";
import { capture, deverrouiller, PIN_PROPRIETAIRE, premierDemarrage, semerComptes } from "./outils";
import { lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import {
  bancEquipe,
  bandeau,
  messageEspace,
  connecterTelephone,
  modifierSiteBureau,
  modifierSiteTelephone,
  partagerWifi,
  serveurSansPoints,
} from "./telephone";

const T = "contrats_nettoyage";
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
/** A few cycles of the principal (2 s) and of the phone (4 s): anything longer is a fault. */
const CYCLES = { timeout: 15_000, intervals: [100, 250, 500] };

const contrat = (id: string, code: string, site: string) => ({
  ...CONTRAT_SEME,
  id,
  code_contrat: code,
  site_client: site,
});

const banc = bancEquipe();

/** What the phone asked and what it got, read after read. */
interface Lecture {
  depuis: string | null;
  statut: number;
  etiquette: string | null;
  delta: boolean;
}

function suivreLectures(page: Page): Lecture[] {
  const lectures: Lecture[] = [];
  page.on("response", async (r: Response) => {
    const url = new URL(r.url());
    if (url.pathname !== "/api/wifi/snapshot") return;
    // Kept in the order the answers came, before their bodies are read.
    const lecture: Lecture = {
      depuis: url.searchParams.get("depuis"),
      statut: r.status(),
      etiquette: r.headers()["etag"] ?? null,
      delta: false,
    };
    lectures.push(lecture);
    if (r.status() === 200)
      lecture.delta = ((await r.json()) as { delta?: unknown }).delta === true;
  });
  return lectures;
}

/** The principal's page opened again, in its own profile, on the host as it runs now. */
async function rouvrirPrincipal(ancienne: Page) {
  const page = await ancienne.context().newPage();
  await page.goto(banc.hote.adresse);
  await deverrouiller(page, PIN_PROPRIETAIRE, "chef");
  await page.locator("[data-ecran=accueil]").waitFor();
  return page;
}

/** Every record of the principal is on the phone's list once, as the principal has it now. */
async function memesDonnees(principal: Page, telephone: Page) {
  const ecarts = async () => {
    const { lignes } = await lireBase(principal, T);
    const l: string[] = [];
    for (const ligne of lignes) {
      const code = String(ligne.code_contrat);
      const rangees = await telephone.locator("tbody tr", { hasText: code }).allTextContents();
      const site = String(ligne.site_client);
      if (rangees.length !== 1 || !rangees[0]!.includes(site))
        l.push(`${code} « ${site} » : ${JSON.stringify(rangees)}`);
    }
    return l;
  };
  await expect.poll(ecarts, CYCLES).toEqual([]);
}

/** The phone's collaborator's audit entries on the principal, as "action cible". */
async function entreesAwa(principal: Page) {
  const { journal } = await lireBase(principal, T);
  return journal
    .filter((e) => e.utilisateur === "awa")
    .map((e) => `${String(e.action)} ${String(e.cible)}`);
}

describe("a phone reading by checkpoint", () => {
  let principal: Page;
  let telephone: Page;
  let lectures: Lecture[];

  it("reads 304 when idle and only the changes after an edit on the principal", async () => {
    principal = await banc.profil(BUREAU);
    await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
    await semerEnregistrements(principal, T, [
      contrat("ctr-1", "CTR-R-001", "Agence Plateau"),
      contrat("ctr-2", "CTR-R-002", "Clinique du Fleuve"),
    ]);
    await semerComptes(principal, [
      { identifiant: "awa", nom_complet: "Awa Koumba", role: "gestionnaire", pin: "111111" },
    ]);
    await partagerWifi(principal);

    telephone = await banc.telephone();
    lectures = suivreLectures(telephone);
    await connecterTelephone(telephone, "awa", "111111");
    await ouvrirModule(telephone, CONTRATS);
    await memesDonnees(principal, telephone);
    // idle: the server answers 304 to the checkpoint the phone holds
    await expect.poll(() => lectures.some((l) => l.statut === 304), CYCLES).toBe(true);
    expect(lectures.filter((l) => l.statut === 304).every((l) => l.depuis !== null)).toBe(true);

    await ouvrirModule(principal, CONTRATS);
    const avant = lectures.length;
    await modifierSiteBureau(principal, "CTR-R-001", "Agence Plateau — modifié au bureau");
    await telephone.locator("tr", { hasText: "modifié au bureau" }).waitFor(CYCLES);
    const apres = lectures.slice(avant);
    expect(apres.some((l) => l.statut === 200 && l.delta && l.depuis !== null)).toBe(true);
    // every read since the phone held a checkpoint was 304 or a delta
    expect(apres.filter((l) => l.statut === 200 && !l.delta)).toEqual([]);
    await memesDonnees(principal, telephone);
  }, 120_000);

  it("across a restart of the principal the phone reads whole once, then changes again: nothing missed, nothing twice", async () => {
    // The principal's pulls stop reaching the host: the phone's next change
    // stays on the team server (and in its journal) across the restart.
    await principal.route("**/__hote/invoquer", (route) =>
      (route.request().postDataJSON() as { commande?: string }).commande === "tirer_mutations_wifi"
        ? route.abort("connectionclosed")
        : route.continue(),
    );
    await modifierSiteTelephone(telephone, "CTR-R-002", "Clinique — avant l'arrêt");
    await expect
      .poll(() => messageEspace(telephone).textContent())
      .toBe("Modifications enregistrées.");

    const ancienne = principal;
    await ancienne.close();
    await banc.hote.fermer();
    // the phone works on while the principal is away: its change waits in its queue
    await expect.poll(() => bandeau(telephone).textContent(), CYCLES).toContain("Hors ligne");
    await modifierSiteTelephone(telephone, "CTR-R-001", "Agence Plateau — pendant l'arrêt");
    await expect
      .poll(() => bandeau(telephone).textContent())
      .toContain("· 1 opération(s) en attente");
    await capture(telephone, "telephone-reprise-hors-ligne");

    // Read now, cycles after the stop: every answer of the old run is recorded.
    const avantArret = lectures.filter((l) => l.etiquette !== null).at(-1)!.etiquette!;
    const avant = lectures.length;
    await banc.redemarrer();
    principal = await rouvrirPrincipal(ancienne);
    await partagerWifi(principal);

    // the queued change is sent once, the accepted one is pulled once
    await expect.poll(() => bandeau(telephone).textContent(), CYCLES).not.toContain("en attente");
    await expect
      .poll(
        async () => (await lireBase(principal, T)).lignes.map((l) => l.site_client).sort(),
        CYCLES,
      )
      .toEqual(["Agence Plateau — pendant l'arrêt", "Clinique — avant l'arrêt"]);
    await memesDonnees(principal, telephone);
    expect((await entreesAwa(principal)).sort()).toEqual([
      `MODIFICATION ${T}:ctr-1`,
      `MODIFICATION ${T}:ctr-2`,
    ]);
    // The first read after the restart named the old checkpoint and got the
    // whole snapshot under a tag of the new run.
    const premiere = lectures.slice(avant).find((l) => l.statut === 200)!;
    expect(premiere).toMatchObject({ depuis: avantArret.slice(1, -1), delta: false });
    expect(premiere.etiquette!.split("-")[0]).not.toBe(avantArret.split("-")[0]);

    // From the new checkpoint on, the phone reads changes again.
    const ensuite = lectures.length;
    await ouvrirModule(principal, CONTRATS);
    await modifierSiteBureau(principal, "CTR-R-002", "Clinique — après la reprise");
    await telephone.locator("tr", { hasText: "après la reprise" }).waitFor(CYCLES);
    const run = premiere.etiquette!.slice(1).split("-")[0]!;
    const suite = lectures.slice(ensuite);
    expect(suite.some((l) => l.delta && l.depuis?.startsWith(`${run}-`))).toBe(true);
    expect(suite.filter((l) => l.statut === 200 && !l.delta)).toEqual([]);
    await memesDonnees(principal, telephone);
    expect((await entreesAwa(principal)).sort()).toEqual([
      `MODIFICATION ${T}:ctr-1`,
      `MODIFICATION ${T}:ctr-2`,
    ]);
    await capture(telephone, "telephone-reprise-apres");
  }, 180_000);

  it("a server that knows no checkpoint is read whole every time, and the phone still follows", async () => {
    // An older server: no ETag, `depuis` and If-None-Match unknown to it.
    const demandes: string[] = [];
    await serveurSansPoints(telephone, demandes);
    await modifierSiteBureau(principal, "CTR-R-001", "Agence Plateau — serveur ancien");
    await telephone.locator("tr", { hasText: "serveur ancien" }).waitFor(CYCLES);
    await memesDonnees(principal, telephone);
    // after the first whole answer without a tag, the phone no longer names a checkpoint
    await expect.poll(() => demandes.length, CYCLES).toBeGreaterThan(2);
    expect(demandes.slice(1).every((q) => q === "")).toBe(true);
    expect(await bandeau(telephone).textContent()).not.toContain("Hors ligne");
    // the server as it is again: one whole read gives a checkpoint, then 304
    await telephone.unroute("**/api/wifi/snapshot*");
    const depuis = lectures.length;
    await expect
      .poll(() => lectures.slice(depuis).some((l) => l.statut === 304), CYCLES)
      .toBe(true);
  }, 120_000);
});
