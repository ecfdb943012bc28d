// The real GTK/WebKitGTK window under a virtual X server.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { EXECUTABLE, RACINE } from "../support/hote";
import { attendre, demarrerXvfb } from "../support/x11";

let xvfb: ChildProcess;
let affichage = "";
const donnees = mkdtempSync(join(tmpdir(), "korvel-fenetre-"));

function lancer(args: string[] = []) {
  return spawn(EXECUTABLE, args, {
    env: {
      ...process.env,
      DISPLAY: affichage,
      XDG_DATA_HOME: donnees,
      HOME: donnees,
      USERPROFILE: donnees,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
}

function x11(commande: string, args: string[]) {
  return spawnSync(commande, args, {
    env: { ...process.env, DISPLAY: affichage },
    encoding: "utf8",
  });
}

function diagnostic(): Promise<Record<string, unknown>> {
  return new Promise((ok, ko) => {
    const p = lancer(["--diagnostic"]);
    let sortie = "";
    let erreurs = "";
    p.stdout?.on("data", (d) => (sortie += String(d)));
    p.stderr?.on("data", (d) => (erreurs += String(d)));
    const delai = setTimeout(() => {
      p.kill("SIGKILL");
      ko(new Error("diagnostic sans réponse : " + erreurs));
    }, 45_000);
    p.once("exit", (code) => {
      clearTimeout(delai);
      const ligne = sortie.split("\n").find((l) => l.startsWith("{"));
      if (code !== 0 || !ligne) return ko(new Error(`diagnostic en échec (${code}) : ${erreurs}`));
      ok(JSON.parse(ligne));
    });
  });
}

beforeAll(async () => {
  ({ processus: xvfb, affichage } = await demarrerXvfb());
});

afterAll(() => {
  xvfb?.kill("SIGTERM");
  rmSync(donnees, { recursive: true, force: true });
});

describe("desktop window", () => {
  it("opens the window « KORVEL Lustrado » at 1200 × 800, minimum 360 × 560, not blank", async () => {
    const fenetre = lancer();
    try {
      // GTK also names its hidden group-leader window; the visible one counts.
      const [id, info] = await attendre(() => {
        const arbre = x11("xwininfo", ["-root", "-tree"]).stdout;
        for (const ligne of arbre.split("\n")) {
          const m = /^\s*(0x[0-9a-f]+) "KORVEL Lustrado"/.exec(ligne);
          if (!m) continue;
          const r = x11("xwininfo", ["-id", m[1]]);
          if (r.status === 0 && r.stdout.includes("IsViewable")) return [m[1], r.stdout] as const;
        }
        return undefined;
      });
      expect(info).toMatch(/Width: 1200\b/);
      expect(info).toMatch(/Height: 800\b/);
      const indications = x11("xprop", ["-id", id, "WM_NORMAL_HINTS"]).stdout;
      expect(indications).toContain("program specified minimum size: 360 by 560");

      // Give the interface time to draw, then look at the window.
      const dossier = join(RACINE, "build", "test-results");
      mkdirSync(dossier, { recursive: true });
      const image = join(dossier, "fenetre-bureau.png");
      const ecartType = await attendre(() => {
        const capture = x11("import", ["-window", "root", "-crop", "1200x800+0+0", image]);
        if (capture.status !== 0) return undefined;
        const r = spawnSync("convert", [image, "-format", "%[fx:standard_deviation]", "info:"], {
          encoding: "utf8",
        });
        const valeur = Number(r.stdout.trim());
        return valeur > 0.05 ? valeur : undefined;
      });
      expect(ecartType).toBeGreaterThan(0.05);
    } finally {
      fenetre.kill("SIGTERM");
    }
  });

  it("is a secure context whose IndexedDB survives a restart, with the host bridge answering", async () => {
    const premier = await diagnostic();
    expect(premier).toMatchObject({
      titre: "KORVEL Lustrado — Application hors ligne KORVEL",
      contexteSecurise: true,
      cryptoSubtle: true,
      lancementsPrecedents: 0,
      hote: { ok: false, erreur: "Commande inconnue : « commande_absente »" },
    });
    expect(String(premier.racine)).toContain("KORVEL Lustrado");
    const second = await diagnostic();
    expect(second.lancementsPrecedents).toBe(1);
  });

  it("without any display, start-up fails in French with a non-zero exit code", () => {
    const env = { ...process.env, XDG_DATA_HOME: donnees, HOME: donnees };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(EXECUTABLE, [], { env, encoding: "utf8", timeout: 20_000 });
    expect(r.status).not.toBe(0);
    expect(r.stderr).toMatch(/^Erreur au démarrage de l'application KORVEL : .+/m);
  });

  it("refuses an unknown option and a bad port the same way", () => {
    for (const args of [
      ["--inconnue"],
      ["--navigateur", "--port", "70000"],
      ["--navigateur", "--port", "abc"],
    ]) {
      const r = spawnSync(EXECUTABLE, args, { encoding: "utf8", timeout: 10_000 });
      expect(r.status).toBe(1);
      expect(r.stderr).toContain("Erreur au démarrage de l'application KORVEL : ");
    }
  });
});
