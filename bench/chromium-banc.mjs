// Builds one benchmark page with Vite, serves it on 127.0.0.1 only and runs it
// in Debian's Chromium (CHROMIUM=/path to choose another binary). The page
// leaves its figures in window.__resultat ({ erreur } when it failed).
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, normalize } from "node:path";
import { build } from "vite";
import { chromium } from "playwright-core";
import { hoteDeFichiers } from "./hote-banc.mjs";
import { commencerProfil, suivreTasTravailleurs, terminerProfil } from "./profil-tas.mjs";

/** Runs `entree` in Chromium; `rapporter(resultat, version)` prints the figures. */
export async function executerBanc(entree, rapporter, options = {}) {
  const sortie = mkdtempSync(join(tmpdir(), "banc-"));
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: sortie,
      emptyOutDir: true,
      // Readable function names in a heap profile.
      minify: !process.env.BANC_PROFIL_TAS,
      lib: { entry: entree, formats: ["es"], fileName: () => "page.js" },
    },
  });
  // The page and every file the build put beside it (a worker's chunk); with
  // `options.hote`, the four file-in-pieces commands on the host's path.
  const hote = options.hote ? hoteDeFichiers() : null;
  const serveur = createServer((req, res) => {
    if (hote && req.method === "POST" && req.url === "/__hote/invoquer") {
      hote.repondre(req, res);
      return;
    }
    const nom = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(
      /^[/\\]+/,
      "",
    );
    const fichier = join(sortie, nom);
    if (nom && !nom.startsWith("..") && existsSync(fichier) && nom.endsWith(".js")) {
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end(readFileSync(fichier));
    } else {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(
        '<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>',
      );
    }
  });
  await new Promise((ok) => serveur.listen(0, "127.0.0.1", ok));
  const adresse =
    `http://127.0.0.1:${serveur.address().port}/` + (hote ? `#secret=${hote.secret}` : "");
  const navigateur = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      ...(options.arguments ?? []),
    ],
  });
  try {
    const onglet = await navigateur.newPage();
    // "__phase {name} debut|fin" on the console: the resident memory of the
    // browser's renderer processes (the page and its workers) is sampled
    // between the two, its peak above the value at the start kept per name.
    const memoire = {};
    let phase = null;
    const echantillonner = () => {
      if (!phase) return;
      const rss = memoireRenderers();
      phase.pic = Math.max(phase.pic, rss - phase.depart);
    };
    const minuterie = setInterval(echantillonner, 25);
    // BANC_PROFIL_TAS=export,restauration: where the page's heap goes during
    // those phases (V8's sampling heap profiler, collected objects included),
    // and what is still alive at the heap's peak once collected.
    const profilees = new Set((process.env.BANC_PROFIL_TAS ?? "").split(",").filter(Boolean));
    const cdp = profilees.size ? await onglet.context().newCDPSession(onglet) : null;
    let profil = null;
    // The workers' heaps too, while a profiled phase runs.
    const tasTravailleurs = cdp ? await suivreTasTravailleurs(cdp, () => profil !== null) : null;
    onglet.on("console", async (m) => {
      const [mot, nom, quand] = m.text().split(" ");
      if (mot !== "__phase") return;
      if (quand === "debut") {
        phase = { nom, depart: memoireRenderers(), pic: 0 };
        if (cdp && profilees.has(nom)) profil = await commencerProfil(cdp, nom);
      } else if (phase) {
        echantillonner();
        memoire[phase.nom] = phase.pic / (1024 * 1024);
        phase = null;
        if (profil) {
          const p = profil;
          profil = null;
          await terminerProfil(cdp, p);
          tasTravailleurs.rapporter();
        }
      }
    });
    onglet.on("close", () => clearInterval(minuterie));
    await onglet.goto(adresse);
    await onglet.waitForFunction(() => window.__resultat, null, {
      timeout: options.delaiMs ?? 600_000,
      polling: 500,
    });
    const r = await onglet.evaluate(() => window.__resultat);
    clearInterval(minuterie);
    if (r.erreur) throw new Error(r.erreur);
    r.memoireProcessusMo = memoire;
    if (hote) r.fichiersHote = hote.ecrits;
    rapporter(r, navigateur.version());
  } finally {
    await navigateur.close();
    serveur.close();
    rmSync(sortie, { recursive: true, force: true });
    hote?.fermer();
  }
}

/** Resident bytes of the Chromium renderer processes started by this run (Linux /proc). */
function memoireRenderers() {
  const parents = new Map();
  const renderers = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("--type=renderer")) {
        renderers.push(Number(pid));
      }
    } catch {
      // The process ended meanwhile.
    }
  }
  let total = 0;
  for (const pid of renderers) {
    let p = pid;
    for (let i = 0; i < 20 && p > 1 && p !== process.pid; i++) p = parents.get(p) ?? 0;
    if (p !== process.pid) continue;
    try {
      const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "latin1"));
      if (kb) total += Number(kb[1]) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}
