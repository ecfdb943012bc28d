// The phone page's main-thread time per idle cycle, in Chromium at phone size,
// with 20,000 published records: the real page of the team server
// (http://equipe.test:47820), signed in, on the contracts list, its 4-second
// cycle running untouched. Reference: the same page made to read the whole
// snapshot every cycle, as before checkpoints (the team server's answers
// stripped of their ETag and `depuis` and If-None-Match removed from the
// requests, which is what a server without checkpoints does: the page then
// parses and lays the whole answer at each cycle). Measured: the page as it
// is (a 304 each idle cycle). Windows interleaved, two of each; the main
// thread's time is Chromium's own count (`Performance.getMetrics`:
// TaskDuration, ScriptDuration) over the window, divided by the cycles seen.
// Build first:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/inactif.bench.ts
import { pbkdf2Sync, randomBytes } from "node:crypto";
import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandeHote, demarrerHote, lancerChromium, TELEPHONE } from "../../tests/support/hote";
import { connecterTelephone, serveurSansPoints } from "../../tests/e2e/telephone";
import { ouvrirModule } from "../../tests/e2e/espace-outils";
import { ms, rapporter } from "../mesure";

const NOMBRE = 20_000;
const CYCLES_PAR_FENETRE = 5;
const CYCLE_MS = 4000;
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";

const contrat = (n: number) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
  op_uuid: `11111111-2222-4333-8444-${String(n).padStart(12, "0")}`,
  version_enregistrement: 1,
  cree_le: "2026-01-02T08:00:00.000Z",
  modifie_le: "2026-01-02T08:00:00.000Z",
  est_exemple: false,
  est_formation: false,
  code_contrat: `CTR-2026-${String(n).padStart(5, "0")}`,
  site_client: `Banque Atlantique agence ${n}, Boulevard de la République`,
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 100 + (n % 900),
  cout_revient: 150000 + n,
  prix_unitaire: 380000 + n,
  statut: "Contrat actif",
});

interface Fenetre {
  tache: number;
  script: number;
  cycles: number;
  octets: number;
}

/** One window of idle cycles: the main thread's time and the snapshot reads seen. */
async function fenetre(page: Page, lectures: { octets: number }[]): Promise<Fenetre> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrique = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const v = (nom: string) => metrics.find((m) => m.name === nom)?.value ?? 0;
    return { tache: v("TaskDuration"), script: v("ScriptDuration") };
  };
  // starts just after a read, so the window holds whole cycles
  const depart = lectures.length;
  await expect.poll(() => lectures.length, { timeout: 3 * CYCLE_MS }).toBeGreaterThan(depart);
  await page.evaluate(() => new Promise((ok) => setTimeout(ok, 300)));
  const debut = await metrique();
  const premiere = lectures.length;
  await expect
    .poll(() => lectures.length, { timeout: (CYCLES_PAR_FENETRE + 3) * CYCLE_MS })
    .toBeGreaterThanOrEqual(premiere + CYCLES_PAR_FENETRE);
  // the last read's answer is handled in the tasks that follow it
  await page.evaluate(() => new Promise((ok) => setTimeout(ok, 300)));
  const fin = await metrique();
  const vues = lectures.slice(premiere, premiere + CYCLES_PAR_FENETRE);
  await cdp.detach();
  return {
    tache: (fin.tache - debut.tache) * 1000,
    script: (fin.script - debut.script) * 1000,
    cycles: lectures.length - premiere,
    octets: vues.reduce((n, l) => n + l.octets, 0) / vues.length,
  };
}

it("a phone's idle cycle: main-thread time, whole snapshot every cycle against checkpoints", async () => {
  const sel = randomBytes(16).toString("hex");
  const instantane = JSON.stringify({
    app_nom: "KORVEL Lustrado",
    app_version: "1.0.1",
    identifiant_paquet: "com.korvel.lustrado",
    structure: { nomOrganisme: "Net Éclat SARL" },
    comptes: [
      {
        id: "c-awa",
        identifiant: "awa",
        nom_affiche: "awa",
        nom_complet: "Awa Koumba",
        role: "gestionnaire",
        sel_hex: sel,
        pin_hash_hex: pbkdf2Sync("111111", Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString(
          "hex",
        ),
        actif: true,
        premier_acces: false,
      },
    ],
    invitations: [],
    tables: { contrats_nettoyage: Array.from({ length: NOMBRE }, (_, n) => contrat(n)) },
    tombstones: [],
  });
  const hote = await demarrerHote();
  const navigateur = await lancerChromium(["--host-resolver-rules=MAP equipe.test 127.0.0.1"]);
  try {
    await commandeHote(hote, "demarrer_serveur_wifi", { port: 47820, snapshotJson: instantane });
    const contexte = await navigateur.newContext({
      viewport: TELEPHONE,
      isMobile: true,
      hasTouch: true,
    });
    const page = await contexte.newPage();
    const lectures: { octets: number; statut: number }[] = [];
    page.on("requestfinished", async (requete) => {
      if (new URL(requete.url()).pathname !== "/api/wifi/snapshot") return;
      const taille = await requete.sizes();
      const reponse = await requete.response();
      lectures.push({
        octets: taille.responseHeadersSize + taille.responseBodySize,
        statut: reponse?.status() ?? 0,
      });
    });
    await connecterTelephone(page, "awa", "111111");
    await ouvrirModule(page, CONTRATS);
    await page.locator("tbody tr", { hasText: "CTR-2026-" }).first().waitFor();

    const avant: Fenetre[] = [];
    const maintenant: Fenetre[] = [];
    for (let tour = 0; tour < 2; tour++) {
      maintenant.push(await fenetre(page, lectures));
      await serveurSansPoints(page);
      avant.push(await fenetre(page, lectures));
      await page.unroute("**/api/wifi/snapshot*");
    }
    const statuts = new Set(lectures.map((l) => l.statut));
    expect(statuts.has(304)).toBe(true);
    const parCycle = (l: Fenetre[], f: (x: Fenetre) => number) =>
      l.reduce((n, x) => n + f(x), 0) / l.reduce((n, x) => n + x.cycles, 0);
    const tacheAvant = parCycle(avant, (x) => x.tache);
    const tacheMaintenant = parCycle(maintenant, (x) => x.tache);
    const octets = (l: Fenetre[]) => l.reduce((n, x) => n + x.octets, 0) / l.length;
    rapporter(
      `A phone's idle cycle, ${NOMBRE} records, Chromium at ${TELEPHONE.width} × ${TELEPHONE.height} (${avant.length} × ${CYCLES_PAR_FENETRE} cycles each, interleaved)`,
      [
        ["reference: whole snapshot every cycle, main thread", ms(tacheAvant)],
        ["  of which script", ms(parCycle(avant, (x) => x.script))],
        ["  bytes received per cycle", Math.round(octets(avant)).toLocaleString("en")],
        ["measured: checkpoint (304), main thread", ms(tacheMaintenant)],
        ["  of which script", ms(parCycle(maintenant, (x) => x.script))],
        ["  bytes received per cycle", Math.round(octets(maintenant)).toLocaleString("en")],
        ["ratio checkpoint / whole", (tacheMaintenant / tacheAvant).toFixed(4)],
      ],
    );
    await contexte.close();
  } finally {
    await navigateur.close();
    await hote.arreter();
  }
});
