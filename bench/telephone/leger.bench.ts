// The phone a team leader really holds: the real phone page of the team server
// (http://equipe.test:47820, an insecure page) in Chromium at 390 × 844 with
// 2 GB reported memory, each step once with the page's CPU slowed 6×
// (`Emulation.setCPUThrottlingRate`, DevTools' low-end mobile setting) and
// once at full speed, in the same run, with 2,000 and 20,000 published records.
// For each step: its time and the longest main-thread block seen during it
// (the page's own `longtask` entries: blocks of 50 ms and more). The key
// derivation runs in workers, which the throttling does not slow: the time
// they were busy is measured in the page (from a hash sent to its key
// received, the union over the pool) and the step is also given "counted":
// its time plus 5 × that busy time, the time a phone whose every core is 6×
// slower would take. Build first:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/leger.bench.ts
// NOMBRES=2000 (comma-separated) limits the sizes.
import { pbkdf2Sync, randomBytes } from "node:crypto";
import { it } from "vitest";
import type { Browser, CDPSession, Page } from "playwright-core";
import { commandeHote, demarrerHote, lancerChromium, TELEPHONE } from "../../tests/support/hote";
import { champ, ouvrirFiche, ouvrirModule } from "../../tests/e2e/espace-outils";
import { remplirPremierAcces } from "../../tests/e2e/telephone";
import { MODULES } from "../../ui/modele/definitions";
import { frappeRecherche, rapporter } from "../mesure";

const PORT = 47820;
const ORIGINE = `http://equipe.test:${PORT}`;
const NOMBRES = (process.env.NOMBRES ?? "2000,20000").split(",").map(Number);
const RALENTI = 6;
/** BANC_PROFIL=1: the CPU profile of the search keystrokes, printed (page built unminified helps). */
const PROFIL = process.env.BANC_PROFIL === "1";
const CONTRATS = MODULES.find((m) => m.table === "contrats_nettoyage")!.nom;

const hacher = (secret: string, sel: string) =>
  pbkdf2Sync(secret, Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString("hex");

const id = (n: number, prefixe: string) => `${prefixe}-4000-8000-${String(n).padStart(12, "0")}`;
const base = (n: number, prefixe: string) => ({
  id: id(n, prefixe),
  op_uuid: id(n, `${prefixe}1`),
  version_enregistrement: 1,
  cree_le: "2026-01-02T08:00:00.000Z",
  modifie_le: "2026-01-02T08:00:00.000Z",
  est_exemple: false,
  est_formation: false,
});
const contrat = (n: number) => ({
  ...base(n, "00000000-0000"),
  code_contrat: `CTR-2026-${String(n).padStart(5, "0")}`,
  site_client: `Banque Atlantique agence ${n}, Boulevard de la République`,
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 100 + (n % 900),
  cout_revient: 150000 + n,
  prix_unitaire: 380000 + n,
  statut: "Contrat actif",
});
const facture = (n: number) => ({
  ...base(n, "00000000-0004"),
  numero_facture: `FAC-2026-${String(n).padStart(5, "0")}`,
  date_facture: `${String((n % 28) + 1).padStart(2, "0")}/${String((n % 12) + 1).padStart(2, "0")}/2026`,
  code_contrat: `CTR-2026-${String(n % 400).padStart(5, "0")}`,
  nom_client: `Clinique du Fleuve agence ${n}`,
  quantite: (n % 12) + 1,
  prix_unitaire: 125000 + n,
  montant_total: (125000 + n) * ((n % 12) + 1),
  montant_verse: 0,
  reste_a_payer: 0,
  mode_paiement: "Virement bancaire",
  statut: "Facturée / En attente",
  observations: `Prestation mensuelle ${n}`,
});
/** A plain record of the other modules: the common fields and a remark. */
const autre = (n: number, table: string) => ({
  ...base(n, `00000000-00${MODULES.findIndex((m) => m.table === table)}0`),
  observations: `Fiche ${n} de ${table}`,
});

/** Half contracts, a third invoices, the rest spread over the three other modules. */
function tablesDe(nombre: number): Record<string, Record<string, unknown>[]> {
  const nc = Math.round(nombre / 2);
  const nf = Math.round(nombre / 3);
  const autres = MODULES.map((m) => m.table).filter(
    (t) => t !== "contrats_nettoyage" && t !== "factures_nettoyage",
  );
  const reste = nombre - nc - nf;
  const tables: Record<string, Record<string, unknown>[]> = {
    contrats_nettoyage: Array.from({ length: nc }, (_, n) => contrat(n)),
    factures_nettoyage: Array.from({ length: nf }, (_, n) => facture(n)),
  };
  autres.forEach((t, i) => {
    const k = Math.floor(reste / autres.length) + (i < reste % autres.length ? 1 : 0);
    tables[t] = Array.from({ length: k }, (_, n) => autre(n, t));
  });
  return tables;
}

// In the page before its scripts: the long tasks, the workers' busy spans, 2 GB of memory.
const SONDES = () => {
  const w = window as unknown as {
    __longues: { debut: number; duree: number }[];
    __travail: { debut: number; fin: number }[];
  };
  w.__longues = [];
  w.__travail = [];
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) w.__longues.push({ debut: e.startTime, duree: e.duration });
  }).observe({ type: "longtask", buffered: true });
  const veille = new MutationObserver(() => {
    for (const h of document.querySelectorAll("h1, h2")) {
      if (h.textContent?.includes("Rejoindre l'équipe")) {
        (w as unknown as { __rejoindreVu: number }).__rejoindreVu = performance.now();
        veille.disconnect();
        return;
      }
    }
  });
  document.addEventListener("DOMContentLoaded", () =>
    veille.observe(document.body, { childList: true, subtree: true }),
  );
  Object.defineProperty(Navigator.prototype, "deviceMemory", { get: () => 2 });
  const Origine = window.Worker;
  class Compte extends Origine {
    private attente: number[] = [];
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      this.addEventListener("message", (e: MessageEvent) => {
        // a round's count is not the answer: the worker is still busy
        if (typeof e.data === "object" && e.data !== null && "faites" in e.data) return;
        const debut = this.attente.shift();
        if (debut !== undefined) w.__travail.push({ debut, fin: performance.now() });
      });
    }
    override postMessage(message: unknown, options?: unknown) {
      this.attente.push(performance.now());
      super.postMessage(message, options as StructuredSerializeOptions);
    }
  }
  window.Worker = Compte;
};

interface Mesure {
  ms: number;
  bloc: number;
  travail: number;
  /** Which case the figure is (the worst keystroke's text). */
  note?: string;
}

/** Time covered by at least one span. */
function union(spans: { debut: number; fin: number }[]): number {
  const l = [...spans].sort((a, b) => a.debut - b.debut);
  let total = 0;
  let fin = -Infinity;
  for (const s of l) {
    if (s.debut > fin) {
      total += s.fin - s.debut;
      fin = s.fin;
    } else if (s.fin > fin) {
      total += s.fin - fin;
      fin = s.fin;
    }
  }
  return total;
}

const attendreReel = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** One step: Node's wall time (or the page's own figure), its longest block, the workers' busy time. */
async function etape(page: Page, action: () => Promise<number | void>): Promise<Mesure> {
  const [l0, t0] = await page.evaluate(() => {
    const w = window as unknown as { __longues: unknown[]; __travail: unknown[] };
    return [w.__longues.length, w.__travail.length];
  });
  const debut = Date.now();
  const propre = await action();
  const ms = typeof propre === "number" ? propre : Date.now() - debut;
  // long-task entries are delivered shortly after their task
  await attendreReel(300);
  const { blocs, travail } = await page.evaluate(
    ([a, b]) => {
      const w = window as unknown as {
        __longues: { duree: number }[];
        __travail: { debut: number; fin: number }[];
      };
      return { blocs: w.__longues.slice(a).map((x) => x.duree), travail: w.__travail.slice(b) };
    },
    [l0, t0] as const,
  );
  return { ms, bloc: Math.max(0, ...blocs), travail: union(travail) };
}

const ligneContrat = (page: Page, code: string) => page.locator("tr", { hasText: code });

interface Contexte {
  tables: Record<string, Record<string, unknown>[]>;
  publier(): Promise<void>;
  code: string;
  identifiant: string;
}

/** Every step on one phone page; `ralenti` is the CPU slowdown (1: none). */
async function parcours(navigateur: Browser, c: Contexte, ralenti: number) {
  const contexte = await navigateur.newContext({
    viewport: TELEPHONE,
    isMobile: true,
    hasTouch: true,
  });
  await contexte.addInitScript(SONDES);
  const page = await contexte.newPage();
  const cdp: CDPSession = await contexte.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: ralenti });
  await cdp.send("Performance.enable");
  const r = new Map<string, Mesure>();

  r.set(
    "join screen shown",
    await etape(page, async () => {
      await page.goto(`${ORIGINE}/rejoindre-equipe?invite=${c.code}`);
      await page.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor();
    }),
  );
  // the script the join screen needed: every JS file asked for before it showed
  const scriptRejoindre = await page.evaluate(() => {
    const vu = (window as unknown as { __rejoindreVu: number }).__rejoindreVu;
    return performance
      .getEntriesByType("resource")
      .filter((e) => /\.js$/.test(new URL(e.name).pathname) && e.startTime < vu)
      .reduce((n, e) => n + (e as PerformanceResourceTiming).decodedBodySize, 0);
  });
  await profiler(cdp);
  r.set(
    "first access to the workspace",
    await etape(page, async () => {
      const debut = Date.now();
      await page.getByRole("button", { name: "Valider le code d'invitation" }).click();
      await remplirPremierAcces(page, {
        motDePasse: "initial1",
        pin: "111111",
        nouveauMotDePasse: "perso-123",
        nouveauPin: "222222",
      });
      await page
        .getByRole("button", { name: "Enregistrer mes accès et ouvrir l'application" })
        .click();
      await page.locator(".bandeau-wifi").waitFor({ timeout: 600_000 });
      await page.locator("[data-ecran=accueil]").waitFor({ timeout: 600_000 });
      return Date.now() - debut;
    }),
  );
  await profilArrete(cdp, `first access, CPU ${ralenti}×`);
  for (const m of MODULES) {
    r.set(
      `list opened: ${m.id} (${c.tables[m.table]!.length} rows)`,
      await etape(page, async () => {
        await ouvrirModule(page, m.nom);
        await page
          .locator(".esp-espace[data-vue=liste] tbody tr, .esp-tel-ligne, .esp-carte")
          .first()
          .waitFor({ timeout: 600_000 });
      }),
    );
  }
  await ouvrirModule(page, CONTRATS);
  await ligneContrat(page, "CTR-2026-00001").waitFor({ timeout: 600_000 });
  // "agence 123" typed a key at a time, then the box emptied
  const frappes: [string, number][] = [];
  await profiler(cdp);
  const recherche = await etape(page, async () => {
    const requete = "agence 123";
    for (let i = 1; i <= requete.length; i++) {
      frappes.push([requete.slice(0, i), await frappeRecherche(page, requete.slice(0, i))]);
    }
    frappes.push(["", await frappeRecherche(page, "")]);
    const t = frappes.map((f) => f[1]).sort((a, b) => a - b);
    return t[Math.floor(t.length / 2)]!;
  });
  r.set("search keystroke painted: median (block: the worst)", recherche);
  await profilArrete(
    cdp,
    `search keystrokes, ${c.tables.contrats_nettoyage!.length} contracts, CPU ${ralenti}×`,
  );
  const pire = frappes.reduce((a, b) => (b[1] > a[1] ? b : a));
  r.set("search keystroke painted: the worst", { ...recherche, ms: pire[1], note: `«${pire[0]}»` });
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = await cdp.send("Performance.getMetrics");
  const tas = heap.metrics.find((x) => x.name === "JSHeapUsedSize")?.value ?? 0;
  r.set(
    `contracts list scrolled (${c.tables.contrats_nettoyage!.length} rows, 20 swipes of 400 px)`,
    await etape(page, async () => {
      await page.mouse.move(TELEPHONE.width / 2, TELEPHONE.height / 2);
      for (let i = 0; i < 20; i++) {
        await page.mouse.wheel(0, 400);
        // each swipe drawn before the next
        await page.evaluate(
          () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
        );
      }
    }),
  );
  await page.mouse.wheel(0, -20 * 400);
  r.set(
    "record saved",
    await etape(page, async () => {
      await ligneContrat(page, "CTR-2026-00001")
        .getByRole("button", { name: "Actions de la ligne" })
        .click();
      await page
        .getByRole("dialog", { name: "CTR-2026-00001" })
        .getByRole("button", { name: "Modifier" })
        .click();
      await champ(page, "site_client").fill(`Saisi au téléphone ${ralenti}`);
      await page.getByRole("button", { name: "Mettre à jour" }).click();
      await page.locator(".esp-message span", { hasText: "Modifications enregistrées." }).waitFor();
    }),
  );
  r.set(
    "edit made elsewhere appearing (4 s cycle included)",
    await etape(page, async () => {
      const texte = `Modifié au bureau ${ralenti} ${Date.now()}`;
      c.tables.contrats_nettoyage![2] = {
        ...c.tables.contrats_nettoyage![2]!,
        site_client: texte,
        version_enregistrement: 2,
      };
      await c.publier();
      await page.locator("tr", { hasText: texte }).waitFor({ timeout: 120_000 });
    }),
  );
  r.set(
    "A4 viewer opened",
    await etape(page, async () => {
      await ouvrirFiche(page, ligneContrat(page, "CTR-2026-00003"));
      await page.getByRole("button", { name: "Aperçu", exact: true }).click();
      await page.getByRole("dialog", { name: /Visualiseur PDF A4/ }).waitFor({ timeout: 120_000 });
    }),
  );
  await page.keyboard.press("Escape");
  // The 5-minute end: the tab hidden past it on the page's clock, then shown again.
  await page.clock.install();
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.clock.fastForward("06:00");
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.getByRole("heading", { name: "Rejoindre l'équipe" }).waitFor();
  await page.getByRole("tab", { name: "Connexion directe" }).click();
  await page.getByLabel("Identifiant collaborateur *").fill(c.identifiant);
  await page.getByLabel("Mot de passe personnel *").fill("perso-123");
  await page.getByLabel("Code PIN personnel à 6 chiffres *").fill("222222");
  r.set(
    "sign-in after the 5-minute end",
    await etape(page, async () => {
      await page.getByRole("button", { name: "Se connecter à l'équipe" }).click();
      await page.locator(".bandeau-wifi").waitFor({ timeout: 300_000 });
      await page.locator("[data-ecran]").waitFor();
    }),
  );
  await contexte.close();
  return { r, tas, scriptRejoindre };
}

async function profiler(cdp: CDPSession) {
  if (!PROFIL) return;
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
}

async function profilArrete(cdp: CDPSession, titre: string) {
  if (!PROFIL) return;
  const { profile } = await cdp.send("Profiler.stop");
  afficherProfil(titre, profile);
}

/** The functions that held the page longest in a CPU profile (self time), by name and place. */
function afficherProfil(
  titre: string,
  profil: {
    nodes: {
      id: number;
      callFrame: { functionName: string; url: string; lineNumber: number };
    }[];
    samples?: number[];
    timeDeltas?: number[];
  },
) {
  const parNoeud = new Map(profil.nodes.map((n) => [n.id, n]));
  const temps = new Map<string, number>();
  (profil.samples ?? []).forEach((id, i) => {
    const f = parNoeud.get(id)!.callFrame;
    const cle = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop() ?? ""}:${f.lineNumber + 1}`;
    temps.set(cle, (temps.get(cle) ?? 0) + (profil.timeDeltas?.[i] ?? 0) / 1000);
  });
  rapporter(
    `Profile: ${titre} (self time)`,
    [...temps]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 15)
      .map(([cle, t]) => [cle, `${t.toFixed(1)} ms`]),
  );
}

const fmt = (x: number) => (x >= 10_000 ? `${(x / 1000).toFixed(1)} s` : `${Math.round(x)} ms`);
const bloc = (x: number) => (x > 0 ? fmt(x) : "< 50 ms");

it("the phone page, step by step, throttled 6× against full speed", async () => {
  for (const nombre of NOMBRES) {
    const comptes: Record<string, unknown>[] = [];
    const invitations: Record<string, unknown>[] = [];
    for (let i = 0; i < 2; i++) {
      const sel = randomBytes(16).toString("hex");
      comptes.push({
        id: `c-${i}`,
        identifiant: `chef${i}`,
        nom_affiche: `chef${i}`,
        nom_complet: `Chef d'équipe ${i}`,
        role: "operateur",
        sel_hex: sel,
        pin_hash_hex: hacher("111111", sel),
        mot_de_passe_hash_hex: hacher("initial1", sel),
        actif: true,
        premier_acces: true,
      });
      invitations.push({
        code: `48291${i}`,
        collaborateur_id: `c-${i}`,
        identifiant: `chef${i}`,
        statut: "active",
        expire_le_ms: Date.now() + 60 * 60_000,
      });
    }
    const tables = tablesDe(nombre);
    const instantane = () =>
      JSON.stringify({
        app_nom: "KORVEL Lustrado",
        app_version: "1.0.1",
        identifiant_paquet: "com.korvel.lustrado",
        structure: { nomOrganisme: "Net Éclat SARL" },
        comptes,
        invitations,
        tables,
        tombstones: [],
      });
    const tailleJson = JSON.stringify(tables).length;
    const hote = await demarrerHote();
    const navigateur = await lancerChromium([`--host-resolver-rules=MAP equipe.test 127.0.0.1`]);
    try {
      await commandeHote(hote, "demarrer_serveur_wifi", { port: PORT, snapshotJson: instantane() });
      const publier = async () => {
        await commandeHote(hote, "maj_snapshot_wifi", { snapshotJson: instantane() });
      };
      // the two runs one after the other on the same server (each its own account)
      const plein = await parcours(
        navigateur,
        { tables, publier, code: "482910", identifiant: "chef0" },
        1,
      );
      const lent = await parcours(
        navigateur,
        { tables, publier, code: "482911", identifiant: "chef1" },
        RALENTI,
      );
      const lignes: [string, string][] = [];
      for (const [nom, a] of plein.r) {
        const b = lent.r.get(nom)!;
        const compte =
          b.travail > 0
            ? `; counted ${fmt(b.ms + (RALENTI - 1) * b.travail)} (workers ${fmt(b.travail)})`
            : "";
        lignes.push([
          nom,
          `full ${fmt(a.ms)}${a.note ? ` ${a.note}` : ""} (block ${bloc(a.bloc)}) | 6× ${fmt(b.ms)}${b.note ? ` ${b.note}` : ""} (block ${bloc(b.bloc)})${compte}`,
        ]);
      }
      lignes.push([
        "script asked for before the join screen showed",
        `${(lent.scriptRejoindre / 1024).toFixed(1)} KiB`,
      ]);
      lignes.push([
        "JS heap on the list / records' JSON",
        `${(lent.tas / 1048576).toFixed(1)} MiB / ${(tailleJson / 1048576).toFixed(1)} MiB = ${(lent.tas / tailleJson).toFixed(2)}`,
      ]);
      rapporter(
        `The phone page, ${nombre} records, ${TELEPHONE.width} × ${TELEPHONE.height}, full speed | CPU ${RALENTI}×`,
        lignes,
      );
    } finally {
      await navigateur.close();
      await hote.arreter();
    }
  }
});
