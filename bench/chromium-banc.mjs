// Builds one benchmark page with Vite, serves it on 127.0.0.1 only and runs it
// in Debian's Chromium (CHROMIUM=/path to choose another binary). The page
// leaves its figures in window.__resultat ({ erreur } when it failed).
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, normalize } from "node:path";
import { build } from "vite";
import { chromium } from "playwright-core";

/** Runs `entree` in Chromium; `rapporter(resultat, version)` prints the figures. */
export async function executerBanc(entree, rapporter, options = {}) {
  const sortie = mkdtempSync(join(tmpdir(), "banc-"));
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: sortie,
      emptyOutDir: true,
      minify: true,
      lib: { entry: entree, formats: ["es"], fileName: () => "page.js" },
    },
  });
  // The page and every file the build put beside it (a worker's chunk).
  const serveur = createServer((req, res) => {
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
  const adresse = `http://127.0.0.1:${serveur.address().port}/`;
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
    onglet.on("console", (m) => {
      const [mot, nom, quand] = m.text().split(" ");
      if (mot !== "__phase") return;
      if (quand === "debut") phase = { nom, depart: memoireRenderers(), pic: 0 };
      else if (phase) {
        echantillonner();
        memoire[phase.nom] = phase.pic / (1024 * 1024);
        phase = null;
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
    rapporter(r, navigateur.version());
  } finally {
    await navigateur.close();
    serveur.close();
    rmSync(sortie, { recursive: true, force: true });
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
