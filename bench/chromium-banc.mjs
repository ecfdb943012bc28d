// Builds one benchmark page with Vite, serves it on 127.0.0.1 only and runs it
// in Debian's Chromium (CHROMIUM=/path to choose another binary). The page
// leaves its figures in window.__resultat ({ erreur } when it failed).
import { createServer } from "node:http";
import { randomBytes, randomUUID } from "node:crypto";
import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  unlinkSync,
  writeSync,
} from "node:fs";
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

/**
 * A stand-in for the host's file-in-pieces commands, doing what the host
 * does with each piece: the secret checked, the JSON body parsed, the base64
 * decoded, the bytes appended to a temporary file and synced; the file moved
 * into place once whole (sizes kept in `ecrits`, files then removed).
 */
function hoteDeFichiers() {
  const secret = randomBytes(16).toString("hex");
  const dossier = mkdtempSync(join(tmpdir(), "banc-hote-"));
  const ouverts = new Map();
  const ecrits = [];
  const executer = ({ commande, args }) => {
    const f = ouverts.get(args.jeton);
    switch (commande) {
      case "commencer_fichier_local": {
        const jeton = randomUUID();
        const chemin = join(dossier, `${jeton}.json`);
        ouverts.set(jeton, { chemin, fd: openSync(`${chemin}.partiel`, "w", 0o600) });
        return jeton;
      }
      case "ajouter_fichier_local": {
        const octets = Buffer.from(args.contenuBase64, "base64");
        writeSync(f.fd, octets);
        fsyncSync(f.fd);
        return null;
      }
      case "terminer_fichier_local":
        closeSync(f.fd);
        renameSync(`${f.chemin}.partiel`, f.chemin);
        ecrits.push(statSync(f.chemin).size);
        unlinkSync(f.chemin);
        ouverts.delete(args.jeton);
        return f.chemin;
      case "abandonner_fichier_local":
        closeSync(f.fd);
        unlinkSync(`${f.chemin}.partiel`);
        ouverts.delete(args.jeton);
        return null;
    }
    throw new Error(`commande inconnue : ${commande}`);
  };
  return {
    secret,
    ecrits,
    repondre(req, res) {
      const parties = [];
      req.on("data", (p) => parties.push(p));
      req.on("end", () => {
        let reponse;
        if (req.headers["x-korvel-secret"] !== secret) {
          res.writeHead(403).end();
          return;
        }
        try {
          reponse = { ok: true, resultat: executer(JSON.parse(Buffer.concat(parties).toString())) };
        } catch (e) {
          reponse = { ok: false, erreur: String(e) };
        }
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(reponse));
      });
    },
    fermer: () => rmSync(dossier, { recursive: true, force: true }),
  };
}

const MO = 1024 * 1024;

/** Starts V8's sampling heap profiler and a watch of the heap's size. */
async function commencerProfil(cdp, nom) {
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.startSampling", {
    samplingInterval: 16384,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  const p = { nom, pic: 0, vivantAuPic: null, fini: false };
  // Once the heap passes 40 MB, one full collection shows how much of it is alive.
  p.veille = (async () => {
    const { usedSize: depart } = await cdp.send("Runtime.getHeapUsage");
    p.depart = depart;
    while (!p.fini) {
      const { usedSize } = await cdp.send("Runtime.getHeapUsage");
      p.pic = Math.max(p.pic, usedSize - depart);
      if (p.vivantAuPic === null && usedSize - depart > 40 * MO) {
        await cdp.send("HeapProfiler.collectGarbage");
        p.avantRamassage = usedSize - depart;
        p.vivantAuPic = (await cdp.send("Runtime.getHeapUsage")).usedSize - depart;
      }
      await new Promise((ok) => setTimeout(ok, 20));
    }
  })();
  return p;
}

/** Prints the allocation sites of a profiled phase, largest first. */
async function terminerProfil(cdp, p) {
  p.fini = true;
  await p.veille;
  const { profile } = await cdp.send("HeapProfiler.stopSampling");
  const parSite = new Map();
  const parcourir = (noeud, pile) => {
    const f = noeud.callFrame;
    const ici = f.functionName || "(anonymous)";
    const site = `${ici} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    const chemin = [...pile, site].slice(-3).join(" < ");
    if (noeud.selfSize) parSite.set(chemin, (parSite.get(chemin) ?? 0) + noeud.selfSize);
    for (const e of noeud.children) parcourir(e, [...pile, site]);
  };
  parcourir(profile.head, []);
  const total = [...parSite.values()].reduce((a, b) => a + b, 0);
  console.log(
    `heap profile of ${p.nom}: ${(total / MO).toFixed(0)} MB allocated; heap peak +${(p.pic / MO).toFixed(0)} MB` +
      (p.vivantAuPic === null
        ? ""
        : `; at +${(p.avantRamassage / MO).toFixed(0)} MB a full collection left +${(p.vivantAuPic / MO).toFixed(0)} MB`),
  );
  for (const [site, octets] of [...parSite].sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    console.log(`  ${(octets / MO).toFixed(1).padStart(7)} MB  ${site}`);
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
